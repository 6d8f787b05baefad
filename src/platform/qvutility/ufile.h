#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

/// Whole files and the folder of the module. Any thread; none of these throws but for want of memory.
namespace QvUtility::ufile {

/// Whether something of that name is there.
bool FileExist(const std::filesystem::path& file);

/// The folder that holds the module: by default the one of the library that holds this code.
std::filesystem::path GetModulePathDir();

/// For the host or a test; an empty path brings the default back.
void SetModulePathDir(std::filesystem::path folder);

/// The whole content; none when the file cannot be opened or read. A write may replace the file meanwhile: the read
/// goes on with the old content.
std::optional<std::string> ReadFileData(const std::filesystem::path& file);

/// Replaces the file with `bytes` as one step: the bytes go to a new file beside it, reach the disk, and that file
/// takes the old one's place, so that a reader or a crash meets either the old content or the new one whole. Makes
/// the folder if it is missing. On failure the old file is left as it was, nothing is left beside it, and `errno`
/// says why. Readers of `ReadFileData` never keep a write from replacing the file; where the system cannot rename
/// over a file that is open (Windows before 10, Wine), the old one steps aside first, and a reader that opens the
/// file in that moment finds none.
bool WriteFileData(const std::filesystem::path& file, std::string_view bytes);

}  // namespace QvUtility::ufile
