#pragma once

#include <cstdint>

/// How each of the module's timers is posted: the flag that it hands to the host's thread, and its period where the
/// period is fixed. One-shot tasks all carry the flag false, which is what `postCall` gives them.
struct TaskTiming {
  bool flag = false;
  uint32_t periodMs = 0;
};

namespace task_timing {

// Periodic timers of a fixed period.
inline constexpr TaskTiming kSpeakingTick{.flag = false, .periodMs = 10000};       // AudioDataQueue
inline constexpr TaskTiming kMultiResendPurge{.flag = true, .periodMs = 60000};    // AudioMultiResend
inline constexpr TaskTiming kStatisticsTick{.flag = true, .periodMs = 10000};      // AudioStatManager
inline constexpr TaskTiming kPropertyRefresh{.flag = false, .periodMs = 15000};    // Voxtra
inline constexpr TaskTiming kFirstProxyListWait{.flag = false, .periodMs = 5000};  // AudioLinkManager
inline constexpr TaskTiming kAdjustNextStep{.flag = false, .periodMs = 5000};      // adjust policy
inline constexpr TaskTiming kBigChannelPingRound{.flag = true, .periodMs = 1000};  // big-channel ping request

// Periodic timers whose owners compute the period: only the flag is fixed.
inline constexpr bool kConnectWatchdogFlag = false;  // AudioLinkBase
inline constexpr bool kKeepAliveFlag = true;         // AudioLinkBase
inline constexpr bool kNoDataWatchdogFlag = true;    // AudioLinkBase
inline constexpr bool kUdpRetryFlag = false;         // AudioLinkComp
inline constexpr bool kProxyRefetchFlag = false;     // master/slave policy

}  // namespace task_timing
