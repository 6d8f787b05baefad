#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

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
  bool has(uint32_t sid, uint32_t stage) const;
  std::optional<uint32_t> timeOf(uint32_t sid, uint32_t stage) const;

 private:
  ProtoStatData() = default;

  mutable std::mutex m_mutex;  // guards m_times
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_times;
};
