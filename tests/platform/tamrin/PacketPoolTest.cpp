/*
 * Checks how records become framed packets and come back. A pool packs a record behind a
 * signalling header of 10 bytes or a voice header of 4, or takes received bytes whose header fits
 * them; the body is decoded later, when a caller asks for the record. Packets that are given back
 * wait in a pool as spares for the next one. Other tests cover the size limits, the packing memory
 * a thread keeps, and the ProtoHelper functions that work on plain bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/os/Text.h"
#include "platform/tamrin/AudioPacketPool.h"
#include "platform/tamrin/Framing.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoPacketPool.h"

namespace {

// On the wire this is four bytes of uid, two of text length, then the text: "hi" makes a body of 8
// bytes.
struct Sample : tav::Record<Sample> {
  uint32_t uid = 0;
  std::string text;
  static auto fields(auto& self) { return std::tie(self.uid, self.text); }
};

/// A record of any size, since varstr stops at 64 KiB.
struct Blob : tav::Marshallable {
  std::string bytes;
  void marshal(tav::Pack& pack) const override { pack.push(bytes); }
  // There is no length prefix: the body is whatever remains, so the size of the framing around it
  // is exactly known.
  void unmarshal(const tav::Unpack& unpack) override { bytes = unpack.pop_bytes(unpack.size()); }
};

// This is 208898, too wide for the one-byte URI of a voice header.
constexpr uint32_t kUri = (816 << 8) | 2;

// Builds a signalling header by hand: length in 4 bytes, URI in 4, result in 2. The length written
// is independent of the real size, so the two can disagree on purpose; a size under 10 leaves out
// the fields that don't fit.
std::string signal(uint32_t length, uint32_t uri, uint16_t res, size_t size) {
  std::string bytes(size, '\0');
  std::memcpy(bytes.data(), &length, std::min<size_t>(4, size));
  if (size >= 8) std::memcpy(bytes.data() + 4, &uri, 4);
  if (size >= 10) std::memcpy(bytes.data() + 8, &res, 2);
  return bytes;
}

// The voice counterpart: length in 2 bytes, URI in 1, mark in 1, then filler.
std::string audio(uint16_t length, uint8_t uri, uint8_t mark, size_t size) {
  std::string bytes(size, 'v');
  if (size >= 2) std::memcpy(bytes.data(), &length, 2);
  if (size >= 3) bytes[2] = static_cast<char>(uri);
  if (size >= 4) bytes[3] = static_cast<char>(mark);
  return bytes;
}

TEST(PacketPool, RecordTravelsAsBytesAndComesBackWhole) {
  ProtoPacketPool sender, receiver;
  PacketPtr sent = makePacket(sender, kUri, Sample::of(7u, std::string("hi")));
  ASSERT_TRUE(sent);
  const std::string_view bytes = sent->getBytes();
  ASSERT_EQ(bytes.size(), 10u + 4 + 2 + 2);
  EXPECT_EQ(bytes, ProtoHelper::ProtoToString(kUri, Sample::of(7u, std::string("hi"))));
  uint32_t length = 0, uri = 0;
  uint16_t res = 0;
  // Copied out with memcpy, since a view of bytes promises no alignment for a uint32_t.
  std::memcpy(&length, bytes.data(), 4);
  std::memcpy(&uri, bytes.data() + 4, 4);
  std::memcpy(&res, bytes.data() + 8, 2);
  EXPECT_EQ(length, bytes.size());
  EXPECT_EQ(uri, kUri);
  EXPECT_EQ(res, kResSuccess);

  PacketPtr received = makePacket(receiver, bytes, 42);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->getUri(), kUri);
  // The connection id is not among the bytes; it is what the receiving side passed in.
  EXPECT_EQ(received->getConnId(), 42u);
  EXPECT_EQ(received->getBodyLength(), 8u);
  const auto record = received->as<Sample>();
  EXPECT_EQ(record.uid, 7u);
  EXPECT_EQ(record.text, "hi");
}

TEST(PacketPool, TakesOnlyBytesWhoseHeaderFitsThem) {
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  // The length field counts its own header and must equal the number of bytes: 12 claimed for 11
  // is refused, and so is 10 claimed for 11. A signalling length of 10 has 0 as its fourth byte,
  // where a voice packet carries its mark.
  const Case cases[] = {
      {"empty", "", false},
      {"three bytes", std::string("\x0a\x00\x00", 3), false},
      {"bare signalling header", signal(10, kUri, 200, 10), true},
      {"length below the header", signal(9, kUri, 200, 10), false},
      {"length past the bytes", signal(12, kUri, 200, 11), false},
      {"bytes past the length", signal(10, kUri, 200, 11), false},
      {"length past the limit", signal(framing::kMaxSignalLength + 1, kUri, 200, 10), false},
      {"signalling header cut short", signal(10, kUri, 200, 8), false},
      {"bare voice header", audio(4, 2, 0x80, 4), true},
      {"voice with body", audio(9, 2, 0x80, 9), true},
      {"voice length below its header", audio(3, 2, 0x80, 4), false},
      {"voice length past the bytes", audio(10, 2, 0x80, 9), false},
      {"voice with a wrong mark", audio(9, 2, 0x81, 9), false},
  };
  ProtoPacketPool pool;
  for (const Case& c : cases) {
    PacketPtr packet = makePacket(pool, c.bytes, 1);
    EXPECT_EQ(packet != nullptr, c.accepted) << c.name;
    if (packet) {
      EXPECT_EQ(packet->getBytes(), c.bytes) << c.name;
    }
  }
}

TEST(PacketPool, VoicePoolFramesCompactlyAndHelperTellsVoiceApart) {
  AudioPacketPool pool;
  PacketPtr voice = makePacket(pool, framing::kAudioUriUp, Sample::of(1u, std::string("abc")));
  ASSERT_TRUE(voice);
  const std::string_view bytes = voice->getBytes();
  // The body is 4 + 2 + 3 = 9 bytes, so the total is 13; the length is stored low byte first, as
  // 13 and 0.
  ASSERT_EQ(bytes.size(), 4u + 9);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 13);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], framing::kAudioUriUp);
  EXPECT_EQ(static_cast<uint8_t>(bytes[3]), framing::kAudioMark);
  EXPECT_TRUE(ProtoHelper::isAudioProto(bytes));
  EXPECT_TRUE(ProtoHelper::isValidAudioProto(bytes));
  EXPECT_FALSE(ProtoHelper::isValidAudioProto(bytes.substr(0, 12)));
  // isAudioProto is the looser test: the wrong mark 0x81 still counts as voice there, and
  // isValidAudioProto then refuses it.
  EXPECT_TRUE(ProtoHelper::isAudioProto(audio(9, 2, 0x81, 9)));
  EXPECT_FALSE(ProtoHelper::isValidAudioProto(audio(9, 2, 0x81, 9)));

  PacketPtr back = makePacket(pool, bytes, 3);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getUri(), framing::kAudioUriUp);
  Sample record;
  ProtoHelper::unpackAudio(back->getBody(), record);
  EXPECT_EQ(record.text, "abc");

  // A URI wider than a byte still travels, as signalling.
  PacketPtr wide = makePacket(pool, kUri, Sample{});
  EXPECT_FALSE(ProtoHelper::isAudioProto(wide->getBytes()));
  EXPECT_EQ(wide->getUri(), kUri);
}

TEST(PacketPool, RefusesRecordsTooLongForTheirFraming) {
  Blob big;
  big.bytes.assign(framing::kMaxSignalLength, 'x');
  ProtoPacketPool pool;
  EXPECT_THROW(pool.newPacket(kUri, big), tav::PackError);
  EXPECT_THROW(ProtoHelper::ProtoToString(kUri, big), tav::PackError);
  // The limit includes the header. A body of the full limit is 10 bytes too long, and one shorter
  // by the header fits exactly.
  big.bytes.resize(framing::kMaxSignalLength - framing::kSignalHeaderSize);
  EXPECT_EQ(makePacket(pool, kUri, big)->getBytes().size(), framing::kMaxSignalLength);

  Blob voice;
  // 65532 bytes and the header of 4 make 65536, one more than the 16-bit length can hold. Without
  // the last byte it is 65535 and fits.
  voice.bytes.assign(UINT16_MAX - 3, 'v');
  AudioPacketPool audioPool;
  EXPECT_THROW(audioPool.newPacket(1, voice), tav::PackError);
  voice.bytes.pop_back();
  EXPECT_EQ(makePacket(audioPool, 1, voice)->getBytes().size(), UINT16_MAX);
}

// Framing a large record, or failing to, leaves the thread holding no more than an ordinary record needs.
TEST(PacketPool, LargeRecordsLeaveNoMemoryBehind) {
  Sample small;
  small.text = "x";
  ProtoPacketPool pool;
  // Packing once first lets the thread take the blocks it keeps for ordinary use, so that the
  // count below is a fair baseline.
  makePacket(pool, kUri, small);
  const uint32_t blocks = tav::BlockBuffer::currentTotalBlocks();

  Blob large;
  large.bytes.assign(size_t{5} * tav::BlockBuffer::kBlockSize, 'x');
  makePacket(pool, kUri, large);
  large.bytes.assign(framing::kMaxSignalLength, 'x');
  EXPECT_THROW(ProtoHelper::ProtoToString(kUri, large), tav::PackError);
  makePacket(pool, kUri, small);
  EXPECT_EQ(tav::BlockBuffer::currentTotalBlocks(), blocks);
}

// Threads come and go in a host: one that has packed records and converted text must end cleanly, keeping nothing of
// its own that its end would have to free.
TEST(PacketPool, ThreadsThatPackedEndCleanly) {
  const std::string expected = ProtoHelper::ProtoToString(kUri, Sample::of(7u, std::string("hi")));
  for (int round = 0; round < 3; ++round) {
    // Sized before the threads start, so their references stay valid, and each thread writes to
    // its own element.
    std::vector<std::string> packed(4);
    std::vector<std::thread> threads;
    threads.reserve(packed.size());
    for (std::string& bytes : packed) {
      threads.emplace_back([&bytes] {
        ProtoPacketPool pool;
        AudioPacketPool voice;
        for (int i = 0; i < 100; ++i) {
          // The bytes are copied within this expression because the temporary packet is gone at
          // its end.
          bytes = std::string(makePacket(pool, kUri, Sample::of(7u, std::string("hi")))->getBytes());
          makePacket(voice, framing::kAudioUriUp, Sample::of(7u, std::string("hi")));
        }
        EXPECT_FALSE(os::fromAnsi("\xD6\xD0").empty());
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& bytes : packed) EXPECT_EQ(bytes, expected);
  }
}

TEST(PacketPool, ShortBodyThrowsUnpackError) {
  ProtoPacketPool pool;
  // The framing is sound, 10 bytes of header and 2 of body, so the packet is accepted. The failure
  // comes when as() needs 4 bytes for the uid.
  PacketPtr packet = makePacket(pool, signal(12, kUri, 200, 12), 0);
  ASSERT_TRUE(packet);
  EXPECT_THROW(packet->as<Sample>(), tav::UnpackError);
}

TEST(PacketPool, ReusesWhatComesBackFromAnyPool) {
  ProtoPacketPool host;
  AudioPacketPool own;
  IProtoPacket* packet = host.newPacket(kUri, Sample::of(5u, std::string("x")));
  // The clone must have bytes of its own: it is read below after the original has gone back to its
  // pool.
  IProtoPacket* copy = packet->clone();
  host.freePacket(packet);
  EXPECT_EQ(host.spareCount(), 1u);

  // The clone outlives its original and goes back to the other pool.
  EXPECT_EQ(copy->as<Sample>().uid, 5u);
  own.freePacket(copy);
  EXPECT_EQ(own.spareCount(), 1u);

  // A spare is refilled entirely: nothing of its previous life shows.
  PacketPtr reused = makePacket(own, audio(4, 2, 0x80, 4), 9);
  EXPECT_EQ(own.spareCount(), 0u);
  EXPECT_EQ(reused->getUri(), 2u);
  EXPECT_EQ(reused->getBodyLength(), 0u);
  EXPECT_EQ(reused->getConnId(), 9u);

  host.freePacket(nullptr);
  Blob big;
  big.bytes.assign(PacketPool::kMaxSpareCapacity + 1, 'x');
  // The host's one spare is taken for this record, bringing the count to 0. It then comes back
  // holding more than kMaxSpareCapacity and is not kept, so the count stays 0.
  host.freePacket(host.newPacket(kUri, big));
  EXPECT_EQ(host.spareCount(), 0u);  // large ones are not hoarded
}

TEST(ProtoHelper, FormatsAddressesAndNumbers) {
  // The lowest byte comes first in the text: 0x7F is 127, then 0, 0 and 1.
  EXPECT_EQ(ProtoHelper::IPToString(0x0100007F), "127.0.0.1");
  EXPECT_EQ(ProtoHelper::IPToString(0xFFFFFFFF), "255.255.255.255");
  EXPECT_EQ(ProtoHelper::toString(4294967295u), "4294967295");
}

}  // namespace
