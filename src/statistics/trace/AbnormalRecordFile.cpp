/*
 * Keeps the records of abnormal minutes in a binary file: a 16-bit count, then the packed records
 * one after another. Reading loads the whole file and parses it, and writing serializes the whole
 * list before the file is touched. Trouble is logged and comes back as an empty list or as false,
 * while parse and serialize do no logging and can be used on bytes alone.
 */
#include "statistics/trace/AbnormalRecordFile.h"

#include <cerrno>
#include <ostream>

#include "foundation/LogRecord.h"
#include "platform/qvutility/ufile.h"
#include "platform/tav/BlockBuffer.h"
#include "platform/tav/Errors.h"
#include "platform/tav/Pack.h"
#include "platform/tav/Unpack.h"

namespace {

constexpr const char* kReadSource = "AudioUserTrace::readOldAbnormalRecords";
constexpr const char* kWriteSource = "AudioUserTrace::writeAbnormalRecsToFile";

}  // namespace

// The list is emptied first, so it holds records only after kRead. A count of 0 is also kRead,
// with an empty list.
AbnormalRecordFile::Content AbnormalRecordFile::parse(std::string_view bytes, AbnormalRecords& records) {
  records.clear();
  const tav::Unpack unpack(bytes);
  // The count is popped outside the try block, so its two bytes must be known to be there.
  if (unpack.size() < sizeof(uint16_t)) return Content::kTooShort;
  const uint16_t count = unpack.pop_uint16();
  // Refused before the loop, so a damaged count cannot set off a long run of unpacking; a count
  // equal to kTooMany is refused too.
  if (count >= kTooMany) return Content::kTooMany;
  try {
    for (uint16_t i = 0; i < count; ++i) {
      protocol::session::AbnormalRecord& record = records.emplace_back();
      unpack >> record;
      // An older layout leaves the later counters 0, and the record is written back whole, so it must say so;
      // otherwise the next reader would take those counters for the following record.
      record.tracking.recvStat.type = protocol::session::PRecvAudioPktProcessStat::kLayout;
    }
  } catch (const tav::UnpackError&) {
    // The record was added before it was unpacked, so the last one may be half filled. All go: if
    // the count says 3 and the bytes end within the third, the result is none, not two.
    records.clear();
    return Content::kCut;
  }
  return Content::kRead;
}

// Packing may throw PackError, which write catches; any other caller has to deal with it.
std::string AbnormalRecordFile::serialize(const AbnormalRecords& records) {
  tav::BlockBuffer buffer;
  tav::Pack pack(buffer);
  // The list holds no more than a file brought, and a file brings fewer than kTooMany.
  pack.push_uint16(static_cast<uint16_t>(records.size()));
  for (const protocol::session::AbnormalRecord& record : records) pack << record;
  return std::string(pack.view());
}

void AbnormalRecordFile::writeText(std::ostream& out, const AbnormalRecords& records) {
  for (const protocol::session::AbnormalRecord& record : records) out << record << ",\n\t";
}

AbnormalRecords AbnormalRecordFile::read(const std::filesystem::path& folder) {
  const std::filesystem::path path = pathIn(folder);
  AbnormalRecords records;
  // No value means that the file gave no data to parse; the list returned is then empty, as it is
  // after a parse that failed.
  const std::optional<std::string> bytes = QvUtility::ufile::ReadFileData(path);
  if (!bytes) {
    LOG_RECORD(kReadSource) << "AudioUserTrace::initAbnormalRecords, Failed to open file " << path.u16string();
    return records;
  }
  switch (parse(*bytes, records)) {
    case Content::kRead:
      LOG_RECORD(kReadSource) << records.size() << " abnormal records are read from file " << path.u16string();
      break;
    case Content::kTooShort:
      LOG_RECORD(kReadSource) << "AudioUserTrace::initAbnormalRecords, not enough size of content";
      break;
    case Content::kTooMany:
      // parse does not hand back the count, so it is popped again from the same bytes; kTooMany is
      // returned only after the length check, so the two bytes exist.
      LOG_RECORD(kReadSource) << "The records count(" << tav::Unpack(*bytes).pop_uint16()
                              << ") read from local file is too big. Content ignored.";
      break;
    case Content::kCut:
      LOG_RECORD(kReadSource) << "Error unpacking the content during reading abnormal records from file "
                              << path.u16string();
      break;
  }
  return records;
}

bool AbnormalRecordFile::write(const std::filesystem::path& folder, const AbnormalRecords& records) {
  // An empty list counts as success and leaves a file from an earlier write as it is.
  if (records.empty()) {
    LOG_RECORD(kWriteSource) << "No abnormal records to write to local file";
    return true;
  }
  const std::filesystem::path path = pathIn(folder);
  bool written = false;
  int reason = 0;
  try {
    const std::string bytes = serialize(records);
    // Library calls set errno on failure but do not clear it on success, so it is zeroed first and
    // copied right after the write, before logging can change it.
    errno = 0;
    written = QvUtility::ufile::WriteFileData(path, bytes);
    reason = errno;
  } catch (const tav::PackError&) {
    // A packing failure sets no errno, so EFBIG is logged in its place; the file has not been
    // touched by then.
    reason = EFBIG;
  }
  if (!written) {
    LOG_RECORD(kWriteSource) << "Failed to write abnormal records to " << path.u16string() << " with errno:" << reason;
    return false;
  }
  LOG_RECORD(kWriteSource) << records.size() << " abnormal records are successfully written to " << path.u16string();
  return true;
}
