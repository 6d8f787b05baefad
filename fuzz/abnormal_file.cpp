// Reads arbitrary bytes as the abnormal-records file that a session finds at its start, and writes the records'
// text form as the user trace would send it. Neither may crash, hang or read outside the bytes. What was read is
// written back as the session's end would write it, and must read again to the same records.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "statistics/trace/AbnormalRecordFile.h"

namespace {

std::string textOf(const AbnormalRecords& records) {
  std::ostringstream text;
  AbnormalRecordFile::writeText(text, records);
  return std::move(text).str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  AbnormalRecords records;
  const AbnormalRecordFile::Content content = AbnormalRecordFile::parse(bytes, records);
  if (content != AbnormalRecordFile::Content::kRead) {
    if (!records.empty()) std::abort();
    return 0;
  }
  if (records.size() >= AbnormalRecordFile::kTooMany) std::abort();
  const std::string text = textOf(records);

  AbnormalRecords again;
  if (AbnormalRecordFile::parse(AbnormalRecordFile::serialize(records), again) != AbnormalRecordFile::Content::kRead)
    std::abort();
  if (textOf(again) != text) std::abort();
  return 0;
}
