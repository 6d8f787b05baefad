/*
 * Stands in for the channel that the reports talk to: plain public members answer their questions,
 * and whatever they send is kept for the test to inspect. Records are marshalled to bytes on
 * sending and unpacked on reading, so a test also exercises the wire form and doesn't depend on
 * the report's object staying alive. Traffic to the host and over the links is kept in separate
 * lists, each in sending order.
 */
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/tav/Pack.h"
#include "protocol/StatisticsDetail.h"
#include "statistics/report/StatChannel.h"

namespace report_test {

/// A channel whose answers a test sets, and which keeps every record that a report sent, packed.
class FakeStatChannel final : public StatChannel {
 public:
  struct Sent {
    uint32_t uri;
    std::string bytes;
  };

  StatBaseInfo base{.uid = 11, .sid = 22, .ispType = 3, .clientVersion = "v1"};
  std::vector<Sent> toHost, overLinks;
  // Each tuple holds the voice kind, the loss and the total, in the order of notifyVoiceQuality's
  // parameters.
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> qualityEvents;
  std::vector<std::pair<uint32_t, uint32_t>> noAudioEvents;
  bool engine = true, udpConnected = true, single = true, doubleMedia = false, frameMode = false;
  uint32_t level = 0, transType = 0, kind = 1, received = 0, askedSwitch = 0;
  uint32_t masterId = 100, slaveId = 200;
  // Handed out once: popDiscardCounts() leaves default counts behind, so a test must set them
  // again to see them in a later record.
  JitterDiscardCounts discards;

  const StatBaseInfo& baseInfo() override { return base; }
  uint32_t ownUid() override { return base.uid; }
  void sendToHost(uint32_t uri, const tav::Marshallable& record) override { toHost.push_back({uri, pack(record)}); }
  void sendOverLinks(uint32_t uri, const tav::Marshallable& record) override {
    overLinks.push_back({uri, pack(record)});
  }
  bool hasAudioEngine() override { return engine; }
  int32_t lastRecvCodecType() override { return 5; }
  uint32_t voiceKind() override { return kind; }
  bool hasOtherSpeaker() override { return false; }
  bool isIgnoreVoice(uint32_t uid) override { return uid == kIgnored; }
  uint32_t recvVoicePkts() override { return received; }
  uint32_t uploadLevel() override { return level; }
  bool hasFrameTransMode() override { return frameMode; }
  uint32_t mediaTransType() override { return transType; }
  JitterDiscardCounts popDiscardCounts() override { return std::exchange(discards, {}); }
  void notifyReceiveNoAudio(uint32_t flag, uint32_t value) override { noAudioEvents.emplace_back(flag, value); }
  void notifyVoiceQuality(uint32_t k, uint32_t loss, uint32_t total) override {
    qualityEvents.emplace_back(k, loss, total);
  }
  bool hasUdpConnected() override { return udpConnected; }
  bool isSingleMedia() override { return single; }
  bool isDoubleMedia() override { return doubleMedia; }
  /// Connection n belongs to link n.
  uint32_t compIdByConnId(uint32_t connId) override { return connId; }
  // Role 0 is the master, and any other value gives the slave's id.
  uint32_t roleLinkId(uint32_t role) override { return role == 0 ? masterId : slaveId; }
  void askVoiceSwitch() override { ++askedSwitch; }
  void getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat) override { stat.masterIp = 0x0100007F; }
  MediaLinkPingStat pingStat() override { return pings; }
  uint32_t proxyCount() override { return 4; }
  uint32_t pendingRequests() override { return 0; }
  uint32_t listsReceived() override { return 2; }

  MediaLinkPingStat pings;
  // The one uid that isIgnoreVoice() accepts; a test's ordinary speakers must use another.
  static constexpr uint32_t kIgnored = 666;

  /// The records of one URI that went to the host, read back.
  template <class R>
  std::vector<R> hostRecords() const {
    // Reads toHost without clearing it, so a later call returns the earlier records again unless
    // the test empties the list. Records of other URIs are skipped, and an empty result means that
    // none of this type was sent.
    std::vector<R> records;
    for (const Sent& sent : toHost) {
      if (sent.uri == R::kUri) records.push_back(tav::unpacked<R>(sent.bytes));
    }
    return records;
  }

 private:
  static std::string pack(const tav::Marshallable& record) {
    tav::BlockBuffer buffer;
    tav::Pack packer(buffer);
    record.marshal(packer);
    // Copies the packed bytes out, because the buffer behind the view ends with this function.
    return std::string(packer.view());
  }
};

}  // namespace report_test
