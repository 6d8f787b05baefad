#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "statistics/trace/AbnormalRecordList.h"

/// The abnormal minutes that one session leaves for the next, in a file of the channel's data folder: a u16 count,
/// then that many records, read and written whole. Whatever the file holds, reading it only ever logs and leaves
/// the list empty; any thread, but one channel at a time. The folder is the caller's to name at each access, since
/// the host may move it while a channel runs.
class AbnormalRecordFile {
 public:
  static constexpr const char* kFileName = "VoxtraException.trace";
  /// A count this large is no count this module wrote.
  static constexpr uint16_t kTooMany = 400;

  enum class Content { kRead, kTooShort, kTooMany, kCut };

  /// The records that the file in `folder` holds; none when it is missing or damaged, and the log says which.
  static AbnormalRecords read(const std::filesystem::path& folder);
  /// Replaces the file in `folder` with the records; with none, leaves it as it is. False when it could not be
  /// written.
  static bool write(const std::filesystem::path& folder, const AbnormalRecords& records);

  /// The records in `bytes`, for the reader and the fuzzer. Bytes after the last record are ignored; unless the
  /// answer is kRead, `records` is left empty.
  static Content parse(std::string_view bytes, AbnormalRecords& records);
  /// The file's content for the records. Throws tav::PackError when they do not fit a file.
  static std::string serialize(const AbnormalRecords& records);
  /// The records as the server would be sent them.
  static void writeText(std::ostream& out, const AbnormalRecords& records);

 private:
  static std::filesystem::path pathIn(const std::filesystem::path& folder) { return folder / kFileName; }
};
