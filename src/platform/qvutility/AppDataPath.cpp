#include "platform/qvutility/AppDataPath.h"

#include <cstdlib>

#include "platform/qvutility/FolderSetting.h"

namespace QvUtility::AppDataPath {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOwnFolder = "voxtra";

// An empty path when the variable is not set.
fs::path fromEnvironment(const char* name) {
#ifdef _WIN32
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
#else
  const char* value = std::getenv(name);
#endif
  return value != nullptr ? fs::path(value) : fs::path();
}

fs::path findDataFolder() {
#ifdef _WIN32
  fs::path base = fromEnvironment("APPDATA");
#else
  fs::path base = fromEnvironment("XDG_DATA_HOME");
  if (base.empty() || base.is_relative()) {
    const fs::path home = fromEnvironment("HOME");
    base = home.empty() ? fs::path() : home / ".local" / "share";
  }
#endif
  if (base.empty() || base.is_relative()) {
    std::error_code error;
    base = fs::temp_directory_path(error);
  }
  return base / kOwnFolder;
}

FolderSetting& channelFolder() {
  static FolderSetting folder(&findDataFolder);
  return folder;
}

}  // namespace

fs::path GetChannelPath() { return channelFolder().get(); }

void SetChannelPath(fs::path folder) { channelFolder().set(std::move(folder)); }

}  // namespace QvUtility::AppDataPath
