/*
 * Checks that a set of voice packets is delivered item by item and that the packets taken from the
 * pool return to it even when the receiver throws. CountingPool forwards to a real pool and keeps
 * a balance of what is out. The test runs a set with one short item and one failing delivery
 * through it, then compares what the receiver saw with that balance.
 */
#include "audio/AudioHandler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/tamrin/IProtoPacket.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "protocol/Voice.h"

namespace {

using protocol::session::PChatVoice;
using protocol::session::PVoicePacketSet;
using protocol::session::VoiceBytes;

std::string voicePacket(uint32_t seq) {
  PChatVoice voice;
  voice.seq = seq;
  return ProtoHelper::ProtoToString(PChatVoice::kUriDown, voice);
}

/// The host's pool, counting the packets out.
class CountingPool final : public IProtoPacketPool {
 public:
  IProtoPacket* newPacket(std::string_view bytes, uint32_t connId) override {
    IProtoPacket* packet = m_pool.newPacket(bytes, connId);
    // Bytes that make no packet give null, which must not count, just as freePacket does not count
    // a null down.
    if (packet != nullptr) ++out;
    return packet;
  }
  IProtoPacket* newPacket(uint32_t uri, const tav::Marshallable& record) override {
    ++out;
    return m_pool.newPacket(uri, record);
  }
  void freePacket(IProtoPacket* packet) override {
    if (packet != nullptr) --out;
    m_pool.freePacket(packet);
  }

  // Packets handed out and not yet given back; 0 when the two balance.
  int out = 0;

 private:
  ProtoPacketPool m_pool;
};

TEST(AudioHandlerPacketSet, ItemsThatMakeNoPacketAreSkippedAndEveryPacketGoesBackAlsoWhenDeliveryThrows) {
  CountingPool pool;
  PVoicePacketSet set;
  // The explicit length keeps the zero byte, at which a plain literal would end.
  set.packets = {VoiceBytes(voicePacket(2)), VoiceBytes(std::string("\x05\x00", 2)), VoiceBytes(voicePacket(4)),
                 VoiceBytes(voicePacket(6))};
  std::vector<uint32_t> seqs;
  std::vector<uint32_t> connIds;
  const auto deliver = [&](IProtoPacket* packet) {
    const auto voice = packet->as<PChatVoice>();
    seqs.push_back(voice.seq);
    connIds.push_back(packet->getConnId());
    // Thrown after the noting, so 4 appears among the numbers seen and 6, which follows it, does
    // not.
    if (voice.seq == 4) throw std::runtime_error("receiver failed");
  };
  EXPECT_THROW(deliverPacketSet(pool, set, 77, deliver), std::runtime_error);

  // The short item was skipped, the throw ended the set, and no packet stayed out.
  EXPECT_EQ(seqs, (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(connIds, (std::vector<uint32_t>{77, 77}));
  EXPECT_EQ(pool.out, 0);
}

}  // namespace
