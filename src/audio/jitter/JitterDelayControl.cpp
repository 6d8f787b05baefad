/*
 * Turns plain numbers into decisions: how many frames to wait for, whether to grow or shrink the
 * buffer, and how full it is. The functions keep no state, so the same arguments give the same
 * answer.
 */
#include "audio/jitter/JitterDelayControl.h"

#include <algorithm>
#include <cstdlib>

namespace jitter_rules {

PrefetchChoice choosePrefetch(uint32_t savedCount, uint32_t bestDelayMs, uint32_t frameMs, uint32_t framesPerPacket) {
  if (savedCount != 0) return {savedCount, PrefetchReason::kConfigured, 0};
  // A count of 0 would never end the prefetch, so a best delay shorter than a frame still waits for one.
  if (bestDelayMs != 0 && frameMs != 0)
    return {std::max(1u, bestDelayMs / frameMs), PrefetchReason::kBestDelay, bestDelayMs};
  // With 20 ms frames and 2 per packet, the delay gives 10 frames against 6 and wins; with 4 per
  // packet, the multiple of 12 wins.
  const uint32_t multiple = 3 * framesPerPacket;
  const uint32_t byDelay = frameMs != 0 ? kDefaultPrefetchDelayMs / frameMs : 0;
  if (byDelay >= multiple) return {byDelay, PrefetchReason::kDefaultTimeDelay, 0};
  return {multiple, PrefetchReason::kDefaultMultiple, kDefaultPrefetchDelayMs};
}

DelayVerdict judgeDelay(uint32_t totalMs, int32_t minSlackMs, uint32_t limitMs, uint32_t frameMs) {
  DelayVerdict verdict;
  if (totalMs < kMaxAddedTotalMs && minSlackMs < 0) {
    // Widened before negating, since the lowest int32_t has no positive counterpart.
    auto add = static_cast<uint32_t>(-int64_t{minSlackMs});
    if (add + totalMs > kMaxAddedTotalMs) add = kMaxAddedTotalMs - totalMs;
    // Part of a frame counts as a whole one: a slack of -30 with 20 ms frames adds 2. The division
    // needs a frameMs other than zero.
    verdict.addFrames = add / frameMs + 1;
  } else if (totalMs > std::max(limitMs, kMinShrinkTotalMs) && minSlackMs >= 0) {
    verdict.discardOne = true;
  }
  return verdict;
}

uint32_t fillLevel(uint32_t count, uint32_t maxFrames, uint32_t frameMs) {
  // The time caps matter for large buffers: 150 frames of 20 ms give 105 by percentage, but 2000 /
  // 20 lowers that to 100.
  uint32_t high = maxFrames * 70 / 100, low = maxFrames * 50 / 100;
  if (frameMs != 0) {
    high = std::min(high, 2000 / frameMs);
    low = std::min(low, 1500 / frameMs);
  }
  if (count >= high) return 2;
  if (count >= low) return 1;
  return 0;
}

}  // namespace jitter_rules
