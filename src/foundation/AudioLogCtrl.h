#pragma once

#include <array>

#include "foundation/LogRecord.h"

namespace log_detail {

/// The line number that a list line shows, by its count of items. Readers of the log match on these.
template <size_t Items>
constexpr uint16_t lineFor() {
  constexpr std::array<uint16_t, 10> kLines{10, 24, 39, 54, 68, 81, 95, 108, 0, 134};
  static_assert(Items < kLines.size() && kLines[Items] != 0, "a list line has up to seven items, or nine");
  return kLines[Items];
}

/// "prefix message", then a blank and the items joined by ", ". Nothing is formatted while the level is off.
template <class Message, class... Items>
void writeList(const char* module, const char* file, uint16_t line, const char* function, const char* prefix,
               const Message& message, const Items&... items) {
  LogRecord record(module, kLogLevel, file, line, function);
  if (!record.enabled()) return;
  record << prefix << message;
  [[maybe_unused]] const char* separator = " ";
  ((record << separator << items, separator = ", "), ...);
}

}  // namespace log_detail

/// Logs "[audiosdk] message item, item, ...". Items take any type that `LogRecord` takes, so names and values may
/// alternate: `ASDK_LOG("Joined", sid, ", uid:", uid)`.
template <class Message, class... Items>
void ASDK_LOG(const Message& message, const Items&... items) {
  log_detail::writeList(kLogModule, __FILE__, log_detail::lineFor<sizeof...(Items)>(), "ASDK_LOG", "[audiosdk] ",
                        message, items...);
}
