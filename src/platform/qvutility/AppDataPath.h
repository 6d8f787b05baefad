#pragma once

#include <filesystem>

/// Where the module keeps what it remembers between sessions. Any thread.
namespace QvUtility::AppDataPath {

/// The folder for channel data: by default "voxtra" in the user's application data (APPDATA on Windows, the XDG data
/// home elsewhere). It need not exist yet: `ufile::WriteFileData` makes it.
std::filesystem::path GetChannelPath();

/// For the host or a test; an empty path brings the default back.
void SetChannelPath(std::filesystem::path folder);

}  // namespace QvUtility::AppDataPath
