#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace protocol::session {

// The figures that `IVoxtra::getProperty` hands out by id. A block belongs to the session object and stays valid for
// its life; it changes only during the host's own `getProperty` calls for it.

/// Id 6: round trips to the proxies and the speakers.
struct RttProperty {
  static constexpr int kId = 6;
  uint32_t avgRtt = 0, maxRtt = 0, minRtt = 0, avgSpeakerRtt = 0, sampleCount = 0, lastRtt = 0;
  std::vector<std::pair<uint32_t, uint32_t>> history;
};

/// Id 7: the legs of each measure, and those of the slowest speaker.
struct RttDetailProperty {
  static constexpr int kId = 7;
  std::vector<std::pair<std::string, std::string>> measures, slowestSpeaker;
};

/// Id 8: the proxies logged in over TCP, as dotted text.
struct LinkProperty {
  static constexpr int kId = 8;
  uint8_t reserved1 = 0;
  uint32_t avgRtt = 0;
  uint32_t reserved2 = 0;
  std::vector<std::u16string> tcpProxies;
};

/// Id 9.
struct LinkRttProperty {
  static constexpr int kId = 9;
  uint32_t avgRtt = 0;
};

/// Id 10: the master proxy and the voice counts.
struct VoiceProperty {
  static constexpr int kId = 10;
  std::u16string masterIp = u"Unknown";
  uint8_t udpLoggedIn = 0;
  uint32_t sentPackets = 0, playedPackets = 0, lostPackets = 0, receivedPackets = 0;
};

}  // namespace protocol::session
