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

template <class Message, class... Items>
void writeList(const char* module, const char* function, const char* prefix, const Message& message,
               const Items&... items) {
  LogRecord record(module, kLogLevel, __FILE__, lineFor<sizeof...(Items)>(), function);
  record << prefix << message;
  [[maybe_unused]] const char* separator = " ";
  ((record << separator << items, separator = ", "), ...);
}

}  // namespace log_detail

/// Logs "[audiosdk] message item, item, ...".
template <class Message, class... Items>
void ASDK_LOG(const Message& message, const Items&... items) {
  log_detail::writeList(kLogModule, "ASDK_LOG", "[audiosdk] ", message, items...);
}

/// The same in the link library's name: "[sess] message item, item, ...".
template <class Message, class... Items>
void PLOG(const Message& message, const Items&... items) {
  log_detail::writeList(kSiblingLogModule, "PLOG", "[sess] ", message, items...);
}
