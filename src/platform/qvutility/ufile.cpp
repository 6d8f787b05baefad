#include "platform/qvutility/ufile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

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

#ifdef _WIN32
// The system's reason for the last failure, as the C runtime would name it.
std::error_code lastError() {
  const DWORD code = GetLastError();
  const bool denied = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
  return std::make_error_code(denied ? std::errc::permission_denied : std::errc::io_error);
}

bool moveOver(const fs::path& from, const fs::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// FileRenameInfoEx, which the headers name only for builds that need Windows 10; older systems refuse it.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The rename that gives the name to the new file at once even while the old one is open, as POSIX systems do; from
// Windows 10 on, where the file system allows it.
bool renameOverOpenFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  const std::wstring target = fs::absolute(to, error).wstring();
  if (error) return false;
  const HANDLE handle =
      CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The record ends in the name; older headers call its first field a BOOLEAN, which has room for the flags.
  const size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
  const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  const auto length = static_cast<DWORD>(nameBytes);
  std::memcpy(buffer.data(), &flags, sizeof flags);
  std::memcpy(buffer.data() + offsetof(FILE_RENAME_INFO, FileNameLength), &length, sizeof length);
  std::memcpy(buffer.data() + offsetof(FILE_RENAME_INFO, FileName), target.c_str(), nameBytes);
  const bool renamed =
      SetFileInformationByHandle(handle, kFileRenameInfoEx, buffer.data(), static_cast<DWORD>(buffer.size())) != 0;
  const DWORD failure = GetLastError();
  CloseHandle(handle);
  SetLastError(failure);
  return renamed;
}
#endif

// `replacement` takes the place of `file` in one step, also while readers of ours have the old one open.
std::error_code replaceWith(const fs::path& file, const fs::path& replacement) {
  std::error_code error;
#ifdef _WIN32
  if (renameOverOpenFile(replacement, file) || moveOver(replacement, file)) return error;
  error = lastError();
  // Some versions refuse to move over a file that is open, even where its readers share deletion. Such a file may
  // still be renamed, though: it steps aside, is deleted once its last reader lets go, and the new one takes the
  // name. A reader that opens in that moment finds no file, which it survives, as it survives a first run.
  std::error_code ignored;
  if (error != std::errc::permission_denied || !fs::is_regular_file(file, ignored)) return error;
  const fs::path aside = temporaryBeside(file);
  if (MoveFileExW(file.c_str(), aside.c_str(), 0) == 0) return error;
  if (!moveOver(replacement, file)) {
    error = lastError();
    MoveFileExW(aside.c_str(), file.c_str(), 0);
    return error;
  }
  DeleteFileW(aside.c_str());
  return {};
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
