#pragma once

#include <cstdint>

#include "foundation/AudioEventMessage.h"

/// The rules by which a buffer chooses its prefetch count and keeps its delay in bounds. They know nothing of the
/// buffer itself, so each can be read, and checked, on its own.
namespace jitter_rules {

/// What a frame is taken to last until the engine says: a frame of each mode's usual codec.
inline uint32_t frameMsOrDefault(uint32_t frameMs, uint32_t mode) {
  if (frameMs != 0) return frameMs;
  return mode == 1 ? 46 : 20;
}

/// The capacity in frames that a mode's maximum buffer gives.
inline uint32_t maxFrames(uint32_t mode, uint32_t frameMs, uint32_t lowDelayMaxMs, uint32_t lowLostMaxMs) {
  frameMs = frameMsOrDefault(frameMs, mode);
  if (mode == 0) return lowDelayMaxMs / frameMs;
  if (mode == 1) return lowLostMaxMs / frameMs;
  return 0;
}

/// A total delay that the engine's negative figure would take below zero is no delay at all.
inline uint32_t totalDelayMs(uint32_t bufferedMs, int32_t engineDelayMs) {
  const int64_t total = int64_t{bufferedMs} + engineDelayMs;
  return total < 0 ? 0 : static_cast<uint32_t>(total);
}

struct PrefetchChoice {
  uint32_t count = 0;
  PrefetchReason reason = PrefetchReason::kDefaultMultiple;
  uint32_t extra = 0;
};

/// The delay to wait for when nothing better is known.
inline constexpr uint32_t kDefaultPrefetchDelayMs = 200;

/// In order: the channel's setting, the speaker's best delay, the default delay, a multiple of a packet's frames.
PrefetchChoice choosePrefetch(uint32_t savedCount, uint32_t bestDelayMs, uint32_t frameMs, uint32_t framesPerPacket);

/// What the delay control does after a look at the arrival log.
struct DelayVerdict {
  uint32_t addFrames = 0;  ///< empty frames to add
  bool discardOne = false;
  bool acted() const { return addFrames != 0 || discardOne; }
};

/// The total delay that the delay control will not grow beyond.
inline constexpr uint32_t kMaxAddedTotalMs = 800;
/// The total delay below which the control never shrinks the buffer.
inline constexpr uint32_t kMinShrinkTotalMs = 400;

/// Frames that came late ask for more delay, up to a ceiling; a buffer above the limit with no late frame gives one up.
DelayVerdict judgeDelay(uint32_t totalMs, int32_t minSlackMs, uint32_t limitMs, uint32_t frameMs);

/// 0 low, 1 high, 2 very high, from the frame count against the capacity.
uint32_t fillLevel(uint32_t count, uint32_t maxFrames, uint32_t frameMs);

/// Moves a speaker's best delay two thirds of the way to a new sample; the first sample is taken as it is.
inline uint32_t blendBestDelay(uint32_t bestMs, uint32_t sampleMs) {
  if (bestMs == 0) return sampleMs;
  return static_cast<uint32_t>((uint64_t{bestMs} + 2 * uint64_t{sampleMs}) / 3);
}

}  // namespace jitter_rules
