#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "platform/os/Mutex.h"
#include "platform/os/Relaxed.h"

/// When each channel reached each stage of joining, for the host to read back. One store per process; any thread.
class ProtoStatData {
 public:
  /// The stages that the module marks.
  enum Stage : uint32_t {
    kProxyListReceived = 10,
    kTcpLoginStarted = 11,
    kTcpLoginAccepted = 12,
    kFirstVoiceReceived = 13,
    kFirstVoicePlayed = 14,
  };

  static ProtoStatData* getInstance();

  /// Notes the current millisecond time for the channel's stage; a later mark replaces an earlier one.
  void probeTime(uint32_t sid, uint32_t stage);
  /// Asked for every voice packet; once a stage is marked, the answer costs one relaxed load.
  bool has(uint32_t sid, uint32_t stage) const;
  std::optional<uint32_t> timeOf(uint32_t sid, uint32_t stage) const;

 private:
  ProtoStatData() = default;

  static uint64_t keyOf(uint32_t sid, uint32_t stage) { return uint64_t{sid} << 32 | stage; }
  os::Relaxed<uint64_t>& knownSlot(uint64_t key) const {
    return m_known[static_cast<size_t>(key * kSpread >> kSpreadShift)];
  }

  mutable os::Mutex m_mutex;  // guards m_times
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_times;

  // Marks that `has` found, each by its key in a slot of its hash, with 0 for none (the key 0 is never kept): a mark
  // is never taken back, so a key found here is marked.
  static constexpr int kSpreadShift = 60;
  static constexpr size_t kKnownSlots = size_t{1} << (64 - kSpreadShift);
  static constexpr uint64_t kSpread = 0x9E3779B97F4A7C15;  // Fibonacci hashing: the top bits pick the slot.
  mutable std::array<os::Relaxed<uint64_t>, kKnownSlots> m_known{};
};
