// Reads arbitrary bytes as the abnormal-records file that a session finds at its start, and writes the records'
// text form as the user trace would send it. Neither may crash, hang or read outside the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "statistics/trace/AbnormalRecordFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  AbnormalRecords records;
  const AbnormalRecordFile::Content content = AbnormalRecordFile::parse(bytes, records);
  if (content != AbnormalRecordFile::Content::kRead && !records.empty()) std::abort();
  if (records.size() >= AbnormalRecordFile::kTooMany) std::abort();

  std::ostringstream text;
  AbnormalRecordFile::writeText(text, records);
  return 0;
}
