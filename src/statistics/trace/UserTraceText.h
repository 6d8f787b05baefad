#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct AudioEventMessage_FuncCallCouters;

/// The texts that the user trace sends to the server, apart from the records' own forms.
namespace UserTraceText {

/// The longest text that fits the trace record's length field.
inline constexpr size_t kMaxTextBytes = 0xFFFF;

/// The server shows trace texts as HTML: a blank line and a lone line end both become one "<br/>". Anything past
/// kMaxTextBytes is cut off.
std::string forServer(std::string_view text);

/// The jitter buffer's checkpoint counts as one line; none for a kind of counters that has no name.
std::optional<std::string> callFlowCounters(const AudioEventMessage_FuncCallCouters& counters);

}  // namespace UserTraceText
