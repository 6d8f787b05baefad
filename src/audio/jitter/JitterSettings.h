#pragma once

#include <cstdint>

/// Switch flags: the per-channel word that turns the buffer's optional behaviours on.
enum JitterSwitch : uint32_t {
  kJitterPrefetchAdjust = 0x1,     ///< a new prefetch count adds empty frames up to it, once
  kJitterBestDelay = 0x2,          ///< delay samples feed the speaker's best delay, which sets the prefetch count
  kJitterLogRefusedArrival = 0x4,  ///< a refused frame enters the arrival log even without an entry
  kJitterQuietClear = 0x8,         ///< clearing does not tell the listener
  kJitterQuietDiscard = 0x10,      ///< discarding does not tell the listener
  kJitterGetTimes = 0x40,          ///< keep the times of recent gets; clearing reports the gets that were missed
  kJitterFillDiscard = 0x80,       ///< discard by fill level in place of the delay control
  kJitterSecondary = 0x200,        ///< frames that clearing removes are kept for their turn
  kJitterDiscreteClear = 0x400,    ///< clearing spreads its removals over the buffer
};

/// Playout modes.
enum JitterMode : uint32_t { kJitterLowDelay = 0, kJitterLowLost = 1 };

/// The low-loss word: calc in bits 0-13, count in bits 15-19, the delay limit in ms in bits 20-31.
struct JitterLowLost {
  static constexpr uint32_t kDefaultWord = 0x25810064;

  uint32_t calc = 100, count = 2, limitMs = 600;

  static constexpr JitterLowLost decode(uint32_t word) { return {word & 0x3FFF, (word >> 15) & 0x1F, word >> 20}; }
  friend constexpr bool operator==(const JitterLowLost&, const JitterLowLost&) = default;
};
static_assert(JitterLowLost::decode(JitterLowLost::kDefaultWord) == JitterLowLost{}, "the figures of the default word");

/// What one buffer holds of its channel's settings.
struct JitterSettings {
  static constexpr uint32_t kDefaultMaxLengthWord = 0x032004B0;
  static constexpr uint32_t kDefaultClearProportion = 80;
  static constexpr uint32_t kDefaultDiscreteIntervalMs = 5000;
  static constexpr uint32_t kMinDiscreteIntervalMs = 1000;

  uint32_t switchFlags = 0;
  JitterLowLost lowLost;
  uint32_t lowLostMaxMs = 3000, lowDelayMaxMs = 1200;
  uint32_t clearProportion = kDefaultClearProportion;
  uint32_t discreteIntervalMs = kDefaultDiscreteIntervalMs;
  uint32_t streamType = 1;

  bool has(JitterSwitch flag) const { return (switchFlags & flag) != 0; }

  /// Low 16 bits: the low-loss maximum, taken within 1500..5000 ms; high 16 bits: the low-delay maximum, taken within
  /// 1000..4000 ms. A value out of its range leaves the one held.
  void applyMaxLength(uint32_t word) {
    const uint32_t lowLostMs = word & 0xFFFF, lowDelayMs = word >> 16;
    if (lowLostMs >= 1500 && lowLostMs <= 5000) lowLostMaxMs = lowLostMs;
    if (lowDelayMs >= 1000 && lowDelayMs <= 4000) lowDelayMaxMs = lowDelayMs;
  }
  /// A percentage in the low seven bits; more than 100 means the default.
  void applyClearProportion(uint32_t value) {
    const uint32_t percent = value & 127;
    clearProportion = percent > 100 ? kDefaultClearProportion : percent;
  }
  void applyDiscreteInterval(uint32_t ms) {
    discreteIntervalMs = ms < kMinDiscreteIntervalMs ? kMinDiscreteIntervalMs : ms;
  }

  /// The longest the mode lets the buffer grow.
  uint32_t maxBufferMs(uint32_t mode) const { return mode == kJitterLowDelay ? lowDelayMaxMs : lowLostMaxMs; }
};
