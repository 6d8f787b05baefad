#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audiosdk/SessRequest.h"
#include "platform/tamrin/Framing.h"
#include "platform/tav/Pack.h"
#include "protocol/Link.h"
#include "protocol/StatisticsUserTrace.h"
#include "tests/support/CallRig.h"

namespace calltest {

inline constexpr uint32_t kMinuteMs = 60'000;
inline constexpr uint32_t kTraditionalPacketStep = 2;

/// The bodies of the statistics records with `uri` that the host was asked to carry, oldest first.
inline std::vector<std::string> statBodies(const rig::Host& host, uint32_t uri) {
  std::vector<std::string> bodies;
  for (const rig::HostNote& note : host.requests()) {
    if (note.code == ps::SessRequestSendText::kCode && framing::signalUri(note.bytes) == uri) {
      bodies.push_back(note.bytes.substr(framing::kSignalHeaderSize));
    }
  }
  return bodies;
}

template <class Record>
std::vector<Record> statRecords(const rig::Host& host) {
  std::vector<Record> records;
  for (const std::string& body : statBodies(host, Record::kUri)) ProtoHelper::unpack(body, records.emplace_back());
  return records;
}

/// One entry of a trace: the key in front, then the packed trace.
template <class Trace>
std::pair<uint32_t, Trace> traceEntry(std::string_view packed) {
  const tav::Unpack unpack(packed);
  std::pair<uint32_t, Trace> entry;
  entry.first = unpack.pop_uint32();
  entry.second.unmarshal(unpack);
  return entry;
}

class ChannelStatistics : public CallRig {
 protected:
  static constexpr uint32_t kTraces = 0x01, kLinkStatus = 0x10;
  static constexpr uint8_t kPlayed = 2;
  /// An utterance of 20 s: 250 packets of four frames.
  static constexpr uint32_t kFrames = 1000, kPackets = kFrames / 4;
  static constexpr uint32_t kDelayMs = 10;

  ChannelStatistics() {
    rig::MemoryNetwork::Path slow;
    slow.delayMs = kDelayMs;
    network.setDefaultPath(slow);
  }

  /// Lets time pass in whole seconds without voice, until `ms` after the channels began.
  void idleUntil(uint64_t ms) {
    while (clock.elapsedMs() + 1000 <= ms) clock.advance(1000);
    if (clock.elapsedMs() < ms) clock.advance(static_cast<uint32_t>(ms - clock.elapsedMs()));
  }
  /// Just after the statistics tick of `minute` has run.
  void untilAfterMinute(uint32_t minute) { idleUntil(uint64_t{minute} * kMinuteMs + 500); }

  static bool isProxy(uint32_t ip) { return ip == kProxyIps[0] || ip == kProxyIps[1]; }

  /// The proxy that has `client`'s UDP link as a logged-in master, and the other one, which has its slave links.
  std::pair<rig::MediaProxy*, rig::MediaProxy*> udpRoles(Client& client) {
    for (const auto& proxy : proxies) {
      bool master = false;
      proxy->forEachClient([&](rig::ProxyClient& seen) {
        master = master || (seen.uid == client.uid() && seen.udpLoggedIn && seen.master);
      });
      if (master) return {proxy.get(), (proxy == proxies.front() ? proxies.back() : proxies.front()).get()};
    }
    return {nullptr, nullptr};
  }

  /// The records with `Record::kUri` that `proxy` got from `uid` over one transport, oldest first.
  template <class Record>
  static std::vector<Record> proxyRecords(const rig::MediaProxy& proxy, uint32_t uid, bool overUdp = true) {
    std::vector<Record> records;
    for (const rig::ProxyArrival& arrival : proxy.received()) {
      if (arrival.overUdp == overUdp && arrival.uid == uid && arrival.uri == Record::kUri) {
        ProtoHelper::unpack(arrival.body, records.emplace_back());
      }
    }
    return records;
  }

  /// The trace texts that `uid` sent to the proxies over TCP, one proxy after the other.
  std::vector<std::string> traceTexts(uint32_t uid) {
    std::vector<std::string> texts;
    for (const auto& proxy : proxies) {
      for (const auto& trace : proxyRecords<ps::PClientMediaTraceInfo>(*proxy, uid, false)) texts.push_back(trace.text);
    }
    return texts;
  }

  /// What `proxy` got from `uid` over UDP between its login and the first record with `uri`.
  static uint32_t udpSendsBefore(const rig::MediaProxy& proxy, uint32_t uid, uint32_t uri) {
    uint32_t sends = 0;
    bool loggedIn = false;
    for (const rig::ProxyArrival& arrival : proxy.received()) {
      if (!arrival.overUdp || arrival.uid != uid) continue;
      if (arrival.uri == uri) break;
      if (loggedIn) ++sends;
      loggedIn = loggedIn || arrival.uri == ps::PLoginMediaProxy2::kUri;
    }
    return sends;
  }
};

}  // namespace calltest
