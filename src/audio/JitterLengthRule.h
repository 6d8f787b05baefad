#pragma once

#include <cstdint>

/// What the channel does with the engine's jitter length when the server's length or the sub-channel changes.
enum class JitterChoice : uint8_t {
  kReportOnly,  ///< Nothing to set: only the notice goes out.
  kDefault,     ///< The engine's own length, and no prefetch.
  kConfigured,  ///< The server's length.
  kNone,        ///< Neither a setting nor a notice.
};

struct JitterLengthState {
  uint32_t configuredMs = 0;  ///< 0 when the server set none.
  bool startedSpeaking = false;
  bool hasEngine = false;
  uint32_t voiceKind = 0;
};

/// A speaker's own voice keeps the engine's length; otherwise the voice kind decides whether the server's length
/// applies to this channel.
constexpr JitterChoice chooseJitterLength(const JitterLengthState& state) {
  if (state.configuredMs == 0 || state.startedSpeaking || !state.hasEngine) return JitterChoice::kReportOnly;
  switch (state.voiceKind) {
    case 1:
    case 4:
      return JitterChoice::kDefault;
    case 2:
    case 5:
      return JitterChoice::kConfigured;
    default:
      return JitterChoice::kNone;
  }
}
