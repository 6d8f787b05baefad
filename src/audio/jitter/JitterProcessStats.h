#pragma once

#include <array>
#include <cstdint>

#include "platform/os/Relaxed.h"

struct JitterDiscardCounts;

/// What every jitter buffer of the process adds to, until a report takes and zeroes it.
class JitterProcessStats {
 public:
  enum class Drop { kReset = 0, kClear = 1, kDiscard = 2 };

  static JitterProcessStats& instance();

  void countDrop(uint32_t mode, Drop kind, uint32_t frames) { dropsOf(mode)[static_cast<size_t>(kind)] += frames; }
  void countPut() { ++m_puts; }
  void countInserted() { ++m_inserted; }
  void countGet() { ++m_gets; }
  void countHandedOut() { ++m_handedOut; }
  void countDelay(uint64_t delayMs) {
    ++m_delaySamples;
    m_delayTotal += delayMs;
  }

  /// Takes every figure and zeroes it.
  JitterDiscardCounts pop();

 private:
  using Drops = std::array<os::Relaxed<uint32_t>, 3>;

  Drops& dropsOf(uint32_t mode) { return mode == 0 ? m_lowDelay : m_lowLost; }

  Drops m_lowDelay, m_lowLost;
  os::Relaxed<uint32_t> m_puts, m_inserted, m_gets, m_handedOut;
  os::Relaxed<uint64_t> m_delaySamples, m_delayTotal;
};
