#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "protocol/Voice.h"
#include "tests/protocol/WireBytes.h"

namespace protocol::session {

// Payloads show as text when a comparison of fields fails.
inline void PrintTo(const VoiceBytes& value, std::ostream* out) { *out << '"' << value.view() << '"'; }

namespace {

using namespace std::string_literals;
using wire::expectWire;
using wire::fromHex;

// One value per field, each with bytes of its own: on the wire 01 02 03 04, 11 12 13 14 and so on.
constexpr uint32_t kSeq = 0x04030201, kTime = 0x14131211, kUid = 0x24232221, kPid = 0x34333231;
constexpr uint32_t kExtra = 0x44434241, kRoles = 0x54535251, kIndex = 0x64636261, kTag = 0x84838281;

template <class Voice>
Voice voicePacket() {
  Voice voice;
  voice.seq = kSeq;
  voice.time = kTime;
  voice.uid = kUid;
  voice.pid = kPid;
  voice.payload = "pl"s;
  return voice;
}

constexpr std::string_view kVoiceWire = "01 02 03 04 | 11 12 13 14 | 21 22 23 24 | 31 32 33 34 | 02 00 70 6c";

TEST(VoiceRecords, VoicePacketsWriteTheirFieldsInOrder) {
  expectWire(voicePacket<PChatVoice>(), fromHex(kVoiceWire));

  auto relayed = voicePacket<PChatQualityVoiceRes>();
  relayed.extra = kExtra;
  expectWire(relayed, fromHex(std::string(kVoiceWire) + "41 42 43 44"));

  auto relayedEx = voicePacket<PChatQualityVoiceExRes>();
  relayedEx.extra = PChatQualityVoiceExRes::kMarkedExtra;
  expectWire(relayedEx, fromHex(std::string(kVoiceWire) + "ff ff ff ff"));

  auto heard = voicePacket<PBroadcastVoice2>();
  heard.roleFlags = kRoles;
  expectWire(heard, fromHex(std::string(kVoiceWire) + "51 52 53 54"));

  auto spoken = voicePacket<PBroadcastVoice4>();
  spoken.roleFlags = kRoles;
  spoken.receivers = {0x74737271, 0x94939291};
  expectWire(spoken, fromHex(std::string(kVoiceWire) + "51 52 53 54 | 02 00 00 00 71 72 73 74 91 92 93 94"));
}

TEST(VoiceRecords, SmallRecordsWriteTheirFieldsInOrder) {
  PStopVoice stop;
  stop.uid = kUid;
  stop.pid = kPid;
  expectWire(stop, fromHex("21 22 23 24 | 31 32 33 34"));

  PReSendVoice resend;
  resend.uid = kUid;
  resend.seq = kSeq;
  expectWire(resend, fromHex("21 22 23 24 | 01 02 03 04"));

  PReSendVoice2 resend2;
  EXPECT_EQ(resend2.flag, 1u);
  resend2.ownUid = kTime;
  resend2.uid = kUid;
  resend2.flag = kExtra;
  resend2.seq = kSeq;
  expectWire(resend2, fromHex("11 12 13 14 | 21 22 23 24 | 41 42 43 44 | 01 02 03 04"));

  PNotifyMPSubChnChangedWithPid moved;
  moved.reserved = kIndex;
  moved.ownUid = kUid;
  moved.sid = kTime;
  moved.oldPid = kPid;
  moved.newPid = kExtra;
  moved.parentPid = kRoles;
  expectWire(moved, fromHex("61 62 63 64 | 21 22 23 24 | 11 12 13 14 | 31 32 33 34 | 41 42 43 44 | 51 52 53 54"));

  PChatQualityVoiceAck ack;
  ack.seq = kSeq;
  expectWire(ack, fromHex("01 02 03 04"));

  PVoicePacketSet set;
  set.packets = {"ab"s, ""s, "cde"s};
  expectWire(set, fromHex("03 00 00 00 | 02 00 61 62 | 00 00 | 03 00 63 64 65"));
}

TEST(VoiceRecords, ChatPayload) {
  VoiceChat chat;
  EXPECT_EQ(chat.marker, VoiceChat::kMarker);
  chat.codecType = 0x0201;
  chat.data = "xyz"s;
  expectWire(chat, fromHex("ff ff | 01 02 | 03 00 78 79 7a"));

  const std::string packed = fromHex("fe ff 01 02 03 00 78 79 7a");
  const VoiceChat read(packed);
  EXPECT_EQ(read.marker, 0xFFFE);
  EXPECT_EQ(read.codecType, 0x0201);
  EXPECT_EQ(read.data.view(), "xyz");

  const VoiceChat none{std::string_view()}, fresh;
  EXPECT_EQ(VoiceChat::fields(none), VoiceChat::fields(fresh));
  const std::string cut = fromHex("ff ff 01");
  EXPECT_THROW(VoiceChat{cut}, tav::UnpackError);
}

auto exFields(const VoiceChatEx& r) {
  return std::tie(r.firstByte, r.count, r.codecType, r.frameIndex, r.frames, r.marked, r.mode);
}

TEST(VoiceRecords, QualityPayloadPacksCountModeAndMarkIntoOneByte) {
  VoiceChatEx ex;
  ex.firstByte = 0x5A;
  ex.count = 5;
  ex.mode = 3;
  ex.marked = true;
  ex.codecType = 0x0807;
  ex.frameIndex = kIndex;
  ex.frames = "fr"s;
  ex.packData = true;  // the sender's own: it must not travel
  expectWire(ex, fromHex("5a | a5 | 07 08 | 61 62 63 64 | 02 00 66 72"), exFields);

  struct Case {
    uint8_t count;
    uint32_t mode;
    bool marked;
    uint8_t byte;
    uint8_t readCount;
    uint32_t readMode;
  } const cases[] = {
      {5, 0, false, 0x05, 5, 1},    // no strategy goes as the first
      {1, 1, false, 0x01, 1, 1},    //
      {2, 2, true, 0x92, 2, 2},     //
      {15, 4, false, 0x3F, 15, 4},  //
      {16, 1, false, 0x00, 0, 1},   // sixteen frames keep no count
      {3, 5, false, 0x03, 3, 1},    // a mode beyond two bits wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << int{c.count} << ", mode " << c.mode);
    VoiceChatEx written;
    written.count = c.count;
    written.mode = c.mode;
    written.marked = c.marked;
    const std::string wire = written.pack_to_string();
    ASSERT_EQ(wire.size(), 10u);
    EXPECT_EQ(static_cast<uint8_t>(wire[1]), c.byte);

    const auto read = tav::unpacked<VoiceChatEx>(wire);
    EXPECT_EQ(read.count, c.readCount);
    EXPECT_EQ(read.mode, c.readMode);
    EXPECT_EQ(read.marked, c.marked);
    EXPECT_FALSE(read.packData);
  }
}

auto fecFields(const PVoiceFecData& r) {
  return std::tie(r.reset, r.kind, r.rows, r.cols, r.tag, r.uid, r.pid, r.parity);
}

TEST(VoiceRecords, ParityPacksItsGeometryIntoOneByte) {
  const PVoiceFecData fresh;
  EXPECT_EQ(fresh.rows, 2u);
  EXPECT_EQ(fresh.cols, 2u);
  EXPECT_EQ(fresh.kind, PVoiceFecData::Kind::kRow);

  PVoiceFecData fec;
  fec.reset = true;
  fec.kind = PVoiceFecData::Kind::kColumn;
  fec.rows = 3;
  fec.cols = 4;
  fec.tag = kTag;
  fec.uid = kUid;
  fec.pid = kPid;
  fec.parity = "p"s;
  expectWire(fec, fromHex("dc | 81 82 83 84 | 21 22 23 24 | 31 32 33 34 | 01 00 70"), fecFields);

  struct Case {
    bool reset;
    PVoiceFecData::Kind kind;
    uint32_t rows, cols;
    uint8_t byte;
  } const cases[] = {
      {false, PVoiceFecData::Kind::kColumn, 3, 4, 0x5C},
      {false, PVoiceFecData::Kind::kRow, 2, 2, 0x12},
      {true, PVoiceFecData::Kind::kRow, 7, 1, 0xB9},
      {false, PVoiceFecData::Kind::kRow, 0, 7, 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "header " << int{c.byte});
    PVoiceFecData written;
    written.reset = c.reset;
    written.kind = c.kind;
    written.rows = c.rows;
    written.cols = c.cols;
    expectWire(written, std::string(1, static_cast<char>(c.byte)) + fromHex("00000000 00000000 00000000 0000"),
               fecFields);
  }

  // A side beyond three bits cannot spill into the other fields.
  PVoiceFecData tooWide;
  tooWide.rows = 9;
  tooWide.cols = 15;
  EXPECT_EQ(static_cast<uint8_t>(tooWide.pack_to_string()[0]), 0x0F);
}

auto speakingFields(const PIAmSpeaking2& r) { return std::tuple_cat(PIAmSpeaking::fields(r), std::tie(r.masterIp)); }

TEST(VoiceRecords, SpeakingAnnouncementReadsWithOrWithoutItsProxy) {
  PIAmSpeaking2 speaking;
  speaking.firstSeq = kSeq;
  speaking.uid = kUid;
  speaking.pid = kPid;
  speaking.time = kTime;
  speaking.canSpeak = true;
  speaking.token = "0123456789abcdef";
  speaking.masterIp = 0x0100007F;
  constexpr std::string_view kWithoutIp =
      "01 02 03 04 | 21 22 23 24 | 31 32 33 34 | 11 12 13 14 | 01 | 10 00 "
      "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66";
  expectWire(speaking, fromHex(std::string(kWithoutIp) + "| 7f 00 00 01"), speakingFields, 35);

  const std::string older = fromHex(kWithoutIp);
  ASSERT_EQ(older.size(), 35u);
  const auto read = tav::unpacked<PIAmSpeaking2>(older);
  EXPECT_EQ(read.masterIp, 0u);
  EXPECT_EQ(read.token, speaking.token);
  EXPECT_TRUE(read.canSpeak);

  // Part of an address is not an older sender's form but a broken one.
  EXPECT_THROW(tav::unpacked<PIAmSpeaking2>(older + "\x7f\x00"s), tav::UnpackError);
}

auto packedFields(const PPackChatQualityVoiceEx& r) {
  return std::tie(r.count, r.mode, r.marked, r.flags, r.seq, r.extra, r.time, r.uid, r.pid, r.firstByte, r.codec,
                  r.frameIndex, r.payload);
}

PPackChatQualityVoiceEx packedVoice(uint8_t flags) {
  PPackChatQualityVoiceEx packed;
  packed.count = 5;
  packed.mode = 2;
  packed.marked = true;
  packed.flags = flags;
  packed.seq = kSeq;
  packed.firstByte = 0x5A;
  packed.codec = 0x07;
  packed.frameIndex = kIndex;
  packed.payload = "fr"s;
  return packed;
}

TEST(VoiceRecords, PackedVoiceWritesOnlyTheFieldsItsFlagsAnnounce) {
  // Header: count 5 in bits 5-7, mode 2 as 1 in bits 3-4, the mark in bit 2.
  PPackChatQualityVoiceEx sent = packedVoice(PPackChatQualityVoiceEx::kSendFlags);
  sent.time = kTime;
  sent.pid = kPid;
  ASSERT_EQ(sent.flags, 0xA8);
  constexpr std::string_view kSentWire =
      "ac | a8 | 01 02 03 04 | 11 12 13 14 | 31 32 33 34 | 5a | 07 | 61 62 63 64 | 66 72";
  expectWire(sent, fromHex(kSentWire), packedFields, 21);
  EXPECT_EQ(sent.pack_to_string().size(), 20u + 2);

  // What is not announced does not travel, whatever the record holds.
  PPackChatQualityVoiceEx hidden = sent;
  hidden.uid = kUid;
  hidden.extra = kExtra;
  EXPECT_EQ(hidden.pack_to_string(), fromHex(kSentWire));

  PPackChatQualityVoiceExRes everything;
  static_cast<PPackChatQualityVoiceEx&>(everything) = packedVoice(0xF8);
  everything.extra = kExtra;
  everything.time = kTime;
  everything.uid = kUid;
  everything.pid = kPid;
  expectWire(
      everything,
      fromHex("ac | f8 | 01 02 03 04 | 41 42 43 44 | 11 12 13 14 | 21 22 23 24 | 31 32 33 34 | 5a | 07 | 61 62 63 64 | "
              "66 72"),
      packedFields, 29);

  const PPackChatQualityVoiceEx bare = packedVoice(0x00);
  expectWire(bare, fromHex("ac | 00 | 01 02 03 04 | 5a | 07 | 61 62 63 64 | 66 72"), packedFields, 13);
}

TEST(VoiceRecords, PackedVoiceHeaderKeepsThreeBitsOfCount) {
  PPackChatQualityVoiceEx packed = packedVoice(0x00);
  packed.count = 9;
  packed.mode = 0;
  packed.marked = false;
  const auto read = tav::unpacked<PPackChatQualityVoiceEx>(packed.pack_to_string());
  EXPECT_EQ(read.count, 1);
  EXPECT_EQ(read.mode, 1);
  EXPECT_FALSE(read.marked);
}

TEST(VoiceRecords, PackedVoiceWithoutFramesIsRefused) {
  const std::string noFrames = fromHex("ac | a8 | 01 02 03 04 | 11 12 13 14 | 31 32 33 34 | 5a | 07 | 61 62 63 64");
  try {
    tav::unpacked<PPackChatQualityVoiceExRes>(noFrames);
    FAIL() << "read a packet without frames";
  } catch (const tav::UnpackError& error) {
    EXPECT_STREQ(error.what(), "pop payload, not enough data");
  }
}

// The receive path reads voice straight out of the packet; whatever keeps a record copies it.
TEST(VoiceRecords, ReadVoiceBorrowsFromThePacketAndCopiesHoldTheirOwn) {
  auto sent = voicePacket<PChatVoice>();
  VoiceChat chat;
  chat.data = "frames"s;
  sent.payload = chat.pack_to_string();
  auto packet = std::make_unique<std::string>(sent.pack_to_string());
  const auto inPacket = [&](std::string_view part) {
    return part.data() >= packet->data() && part.data() + part.size() <= packet->data() + packet->size();
  };

  const auto voice = tav::unpacked<PChatVoice>(*packet);
  EXPECT_TRUE(voice.payload.borrowed());
  EXPECT_TRUE(inPacket(voice.payload.view()));
  const VoiceChat payload(voice.payload.view());
  EXPECT_TRUE(inPacket(payload.data.view()));

  PPackChatQualityVoiceEx packedSent = packedVoice(PPackChatQualityVoiceEx::kSendFlags);
  const std::string packedBytes = packedSent.pack_to_string();
  const auto packed = tav::unpacked<PPackChatQualityVoiceExRes>(packedBytes);
  EXPECT_EQ(packed.payload.view().data(), packedBytes.data() + packedBytes.size() - 2);

  PChatVoice kept = voice;
  PChatVoice assigned;
  assigned = voice;
  const VoiceChat keptPayload = payload;
  packet.reset();
  EXPECT_FALSE(kept.payload.borrowed());
  EXPECT_EQ(kept.payload.view(), sent.payload.view());
  EXPECT_EQ(assigned.payload.view(), sent.payload.view());
  EXPECT_EQ(keptPayload.data.view(), "frames");
}

TEST(VoiceRecords, EditingBorrowedBytesCopiesThemFirst) {
  const std::string source = "abc";
  VoiceBytes bytes = VoiceBytes::borrow(source);
  bytes.edit() += 'd';
  EXPECT_FALSE(bytes.borrowed());
  EXPECT_EQ(bytes.view(), "abcd");
  EXPECT_EQ(source, "abc");
}

}  // namespace
}  // namespace protocol::session
