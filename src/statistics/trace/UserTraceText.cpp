/*
 * Shapes two texts for the server: one pass swaps line ends for HTML breaks under a byte limit,
 * and the other prints the jitter buffer's counts on one line.
 */
#include "statistics/trace/UserTraceText.h"

#include <sstream>

#include "foundation/AudioEventMessage.h"

namespace UserTraceText {

std::string forServer(std::string_view text) {
  static constexpr std::string_view kBreak = "<br/>";
  std::string out;
  // A quarter more is only a first guess, as a lone line end grows from one byte to five.
  out.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size() && out.size() < kMaxTextBytes; ++i) {
    if (text[i] != '\n') {
      out.push_back(text[i]);
      continue;
    }
    // A pair of line ends counts as one break, so three in a row make two.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.append(kBreak);
  }
  // The loop checks the size before it appends, so a break added at 65534 bytes makes 65539, and
  // the cut leaves only its first character.
  if (out.size() > kMaxTextBytes) out.resize(kMaxTextBytes);
  return out;
}

std::optional<std::string> callFlowCounters(const AudioEventMessage_FuncCallCouters& counters) {
  const char* title = nullptr;
  switch (counters.kind) {
    case CallFlowKind::kClearDelay:
      title = "JitterBufferCleardelayCallFlowCounters {";
      break;
    case CallFlowKind::kDiscard:
      title = "JitterBufferDiscardCallFlowCounters {";
      break;
  }
  if (title == nullptr) return std::nullopt;

  std::ostringstream out;
  out << title << "Duration:" << counters.durationMs << ",lineCounters:[";
  // Zero counts are left out and each pair brings its comma, the last one too: "[(12:3),(40:1),]".
  for (const auto& [line, count] : counters.counts)
    if (count != 0) out << '(' << line << ':' << count << "),";
  out << "]<br/>";
  return std::move(out).str();
}

}  // namespace UserTraceText
