#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "audio/jitter/JitterSettings.h"
#include "platform/os/Mutex.h"

class CAudioJitterBuffer;

/// What a channel keeps for its buffers, and what each new buffer of the channel starts from.
struct JitterChannelSettings {
  uint32_t savedPrefetch = 0;
  uint32_t switchFlags = 0;
  uint32_t lowLostWord = JitterLowLost::kDefaultWord;
  uint32_t maxLengthWord = JitterSettings::kDefaultMaxLengthWord;
  uint32_t clearProportion = JitterSettings::kDefaultClearProportion;
  uint32_t discreteIntervalMs = JitterSettings::kDefaultDiscreteIntervalMs;
  uint32_t streamType = 1;
};

/// The process's per-channel jitter settings and the buffers that follow them. A channel's entry appears at its first
/// use and goes with `clear`; a buffer that outlives its entry is let go: nothing done on its behalf brings the entry
/// back.
///
/// Locks: one, taken by every operation; a buffer's own lock is taken under it, never the other way round.
class JitterRegistry {
 public:
  static JitterRegistry& instance();

  /// From a buffer's constructor: enters it and applies the channel's settings to it.
  void add(uint32_t sid, CAudioJitterBuffer& buffer);
  /// From a buffer's destructor.
  void remove(uint32_t sid, const CAudioJitterBuffer& buffer, uint32_t uid);
  void clear(uint32_t sid);

  void setSwitchFlags(uint32_t sid, uint32_t flags);
  void setLowLostParams(uint32_t sid, uint32_t word);
  void savePrefetchCount(uint32_t sid, uint32_t count);
  /// Sets the count on every buffer of the channel; 0 has each choose its own again.
  void setPrefetchCount(uint32_t sid, uint32_t count);
  void setStreamType(uint32_t sid, uint32_t type);
  void setBestDelay(uint32_t sid, uint32_t uid, uint32_t delayMs);

  // On behalf of one buffer; nothing once its channel has let it go.
  void savePrefetchCountFor(uint32_t sid, const CAudioJitterBuffer& buffer, uint32_t count);
  void setBestDelayFor(uint32_t sid, const CAudioJitterBuffer& buffer, uint32_t uid, uint32_t delayMs);

  /// What the prefetch choice of one buffer starts from; zeroes for a buffer let go.
  struct PrefetchInputs {
    uint32_t savedPrefetch = 0, bestDelayMs = 0;
  };
  PrefetchInputs prefetchInputs(uint32_t sid, const CAudioJitterBuffer& buffer, uint32_t uid);

 private:
  struct SpeakerDelay {
    uint32_t bestMs = 0, changes = 0;
  };
  struct Channel : JitterChannelSettings {
    std::map<uint32_t, SpeakerDelay> bestDelays;
    std::vector<CAudioJitterBuffer*> buffers;  // not owned

    bool holds(const CAudioJitterBuffer& buffer) const;
  };

  /// Null when the channel has no entry or no longer holds the buffer.
  Channel* channelOf(uint32_t sid, const CAudioJitterBuffer& buffer);
  static void saveLocked(uint32_t sid, Channel& channel, uint32_t count);
  static void setBestDelayLocked(uint32_t sid, Channel& channel, uint32_t uid, uint32_t delayMs);

  // Guards the map, every entry, and the settings it applies to the buffers.
  os::Mutex m_lock;
  std::unordered_map<uint32_t, Channel> m_channels;
};
