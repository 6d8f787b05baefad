#include "platform/qvutility/ufile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/qvutility/FolderSetting.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace QvUtility::ufile {

namespace fs = std::filesystem;

namespace {

// Any object of this library: its address tells the system which library holds it.
const char kAnchor = 0;

fs::path findModuleFolder() {
#ifdef _WIN32
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&kAnchor), &module)) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
      if (length == 0) break;
      if (length < name.size()) return fs::path(name.substr(0, length)).parent_path();
      name.resize(name.size() * 2);
    }
  }
#else
  Dl_info info{};
  if (dladdr(&kAnchor, &info) != 0 && info.dli_fname != nullptr && *info.dli_fname != '\0') {
    std::error_code error;
    const fs::path library = fs::absolute(info.dli_fname, error);
    if (!error) return library.parent_path();
  }
#endif
  std::error_code error;
  return fs::current_path(error);
}

FolderSetting& moduleFolder() {
  static FolderSetting folder(&findModuleFolder);
  return folder;
}

std::FILE* openForWriting(const fs::path& file) {
#ifdef _WIN32
  return _wfopen(file.c_str(), L"wb");
#else
  return std::fopen(file.c_str(), "wb");
#endif
}

std::FILE* openForReading(const fs::path& file) {
#ifdef _WIN32
  // The runtime's own open would deny others the right to replace the file while it is read, and the writer's
  // replacement would then fail. Shared for deletion, the reader goes on with the old content.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor == -1) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* stream = _fdopen(descriptor, "rb");
  if (stream == nullptr) _close(descriptor);
  return stream;
#else
  return std::fopen(file.c_str(), "rb");
#endif
}

// Past this the bytes are on the disk, not only in the system's cache.
bool syncFile(std::FILE* stream) {
#ifdef _WIN32
  return _commit(_fileno(stream)) == 0;
#else
  return fsync(fileno(stream)) == 0;
#endif
}

// Unique among writers of the same file, in this process and in others.
fs::path temporaryBeside(const fs::path& file) {
  static const uint64_t seed = [] {
    uint64_t bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      bits ^= uint64_t{device()} << 32 | device();
    } catch (...) {  // a clock alone still tells processes apart
    }
    return bits;
  }();
  static std::atomic<uint64_t> count{0};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016" PRIx64 ".tmp", seed + ++count);
  fs::path temporary = file;
  temporary += suffix;
  return temporary;
}

int errnoOf(const std::error_code& error) {
  const int value = error.default_error_condition().value();
  return value != 0 ? value : EIO;
}

// `replacement` takes the place of `file` in one step, also while readers of ours have the old one open.
std::error_code replaceWith(const fs::path& file, const fs::path& replacement) {
  std::error_code error;
#ifdef _WIN32
  // A plain rename over a file that is open fails here; ReplaceFileW moves the old one out of the way in the same
  // step, which readers that share deletion allow. It wants a file to replace.
  if (ReplaceFileW(file.c_str(), replacement.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return error;
  }
  DWORD failure = GetLastError();
  if (failure == ERROR_FILE_NOT_FOUND &&
      MoveFileExW(replacement.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return error;
  }
  if (failure == ERROR_FILE_NOT_FOUND) failure = GetLastError();
  const bool denied = failure == ERROR_ACCESS_DENIED || failure == ERROR_SHARING_VIOLATION ||
                      failure == ERROR_UNABLE_TO_REMOVE_REPLACED || failure == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
  return std::make_error_code(denied ? std::errc::permission_denied : std::errc::io_error);
#else
  fs::rename(replacement, file, error);
  return error;
#endif
}

}  // namespace

bool FileExist(const fs::path& file) {
  std::error_code error;
  return fs::exists(file, error);
}

fs::path GetModulePathDir() { return moduleFolder().get(); }

void SetModulePathDir(fs::path folder) { moduleFolder().set(std::move(folder)); }

std::optional<std::string> ReadFileData(const fs::path& file) {
  std::FILE* in = openForReading(file);
  if (in == nullptr) return std::nullopt;
  std::string content;
  char chunk[16384];
  size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, in)) > 0) content.append(chunk, count);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) return std::nullopt;
  return content;
}

bool WriteFileData(const fs::path& file, std::string_view bytes) {
  std::error_code error;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), error);  // else the open says why

  const fs::path temporary = temporaryBeside(file);
  std::FILE* out = openForWriting(temporary);
  if (out == nullptr) return false;
  bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0 && syncFile(out);
  int reason = errno;
  if (std::fclose(out) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (written) {
    error = replaceWith(file, temporary);
    if (error) {
      written = false;
      reason = errnoOf(error);
    }
  }
  if (!written) {
    fs::remove(temporary, error);
    errno = reason;
  }
  return written;
}

}  // namespace QvUtility::ufile
