#include "audio/send/FrameSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "audio/CodecFraming.h"
#include "audio/send/ISenderChannel.h"
#include "platform/tav/Pack.h"
#include "protocol/Voice.h"
#include "rig/ManualClock.h"
#include "tests/support/LogCapture.h"

namespace {

using protocol::session::VoiceChat;
using protocol::session::VoiceChatEx;

/// One packet as the queue received it.
struct Pushed {
  uint32_t seq = 0;
  bool split = false;
  std::string bytes;  ///< The payload record, packed as it travels.
  bool packData = false;
};

/// A channel with the real codec framing, and frames per packet that a test may override per codec.
class FakeSenderChannel final : public ISenderChannel {
 public:
  uint32_t ftmMode() override { return mode; }
  uint32_t framesPerPacket(uint32_t codec) override {
    if (auto it = perPacket.find(codec); it != perPacket.end()) return it->second;
    return codec::framesPerPacket(static_cast<int32_t>(codec), {.framesPerPacket = 4, .ftmMode = mode});
  }
  uint32_t frameHeaderLen(uint32_t codec) override { return codec::frameHeaderLen(static_cast<int32_t>(codec), false); }
  bool writeFrameHeader(std::span<uint8_t> out, uint32_t codec, uint32_t frameLen) override {
    return codec::writeFrameHeader(out, static_cast<int32_t>(codec), frameLen, false);
  }
  uint32_t lbrOffset() override { return lbr; }
  bool packData() override { return pack; }
  void pushVoice(const VoiceChat& voice, uint32_t seq) override {
    pushed.push_back({.seq = seq, .split = false, .bytes = voice.pack_to_string()});
  }
  void pushQualityVoice(const VoiceChatEx& voice, uint32_t seq) override {
    pushed.push_back({.seq = seq, .split = true, .bytes = voice.pack_to_string(), .packData = voice.packData});
  }
  void onFramesPacked(uint32_t flagged, uint32_t normal) override { packedCounts.emplace_back(flagged, normal); }
  void countEncodedFrame() override { ++encoded; }
  void loopBackFrame(uint32_t frameIndex, std::string_view /*frame*/, uint32_t /*codecType*/,
                     uint8_t /*firstByte*/) override {
    loopedBack.push_back(frameIndex);
  }

  std::vector<Pushed> take() { return std::exchange(pushed, {}); }

  uint32_t mode = 0;
  uint32_t lbr = 0;
  bool pack = false;
  std::map<uint32_t, uint32_t> perPacket;
  std::vector<Pushed> pushed;
  std::vector<std::pair<uint32_t, uint32_t>> packedCounts;
  std::vector<uint32_t> loopedBack;
  uint32_t encoded = 0;
};

// Codec 0 has fixed 38-byte frames and no header; codec 2 puts a two-byte length before each frame.
constexpr uint32_t kFixedCodec = 0;
constexpr uint32_t kFixedLen = 38;
constexpr uint32_t kHeaderCodec = 2;

std::string frameOf(uint32_t index, size_t length) { return std::string(length, static_cast<char>('a' + index % 26)); }

std::string le16(uint16_t value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }
std::string le32(uint32_t value) {
  return le16(static_cast<uint16_t>(value)) + le16(static_cast<uint16_t>(value >> 16));
}

/// A VoiceChat as it travels: marker, codec and the frames as a str16.
std::string voiceChat(uint16_t codec, const std::string& data) {
  return le16(0xFFFF) + le16(codec) + le16(static_cast<uint16_t>(data.size())) + data;
}

/// A VoiceChatEx as it travels.
std::string voiceChatEx(uint8_t firstByte, uint8_t countByte, uint16_t codec, uint32_t frameIndex,
                        const std::string& frames) {
  return std::string(1, static_cast<char>(firstByte)) + std::string(1, static_cast<char>(countByte)) + le16(codec) +
         le32(frameIndex) + le16(static_cast<uint16_t>(frames.size())) + frames;
}

/// [frame byte][two-byte header][frame] of codec 2.
std::string splitUnit(uint8_t frameByte, const std::string& frame) {
  return std::string(1, static_cast<char>(frameByte)) + le16(static_cast<uint16_t>(0xFC00 | frame.size())) + frame;
}

class FrameSenderTest : public ::testing::Test {
 protected:
  void frame(uint32_t index, uint32_t codecType, size_t length, bool flagged = false, uint8_t firstByte = 0,
             uint8_t criticality = 0) {
    const std::string data = frameOf(index, length);
    sender.onFrameArrive({.frameIndex = index,
                          .data = data,
                          .codecType = codecType,
                          .firstByte = firstByte,
                          .criticality = criticality,
                          .flagged = flagged});
  }

  rig::ManualClock clock;
  FakeSenderChannel channel;
  FrameSender sender{channel};
};

TEST_F(FrameSenderTest, TraditionalPacksFullPacketsAndPadsTheShortLastOneOfAFixedSizeCodec) {
  for (uint32_t i = 0; i < 4; ++i) frame(i, kFixedCodec, kFixedLen);
  std::vector<Pushed> pushed = channel.take();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].seq, 0u);
  EXPECT_EQ(pushed[0].bytes, voiceChat(0, frameOf(0, 38) + frameOf(1, 38) + frameOf(2, 38) + frameOf(3, 38)));

  // Three held when the server lowers the packet to two frames: a flush sends two, then one padded with silence.
  channel.perPacket[kFixedCodec] = 4;
  for (uint32_t i = 4; i < 7; ++i) frame(i, kFixedCodec, kFixedLen);
  channel.perPacket[kFixedCodec] = 2;
  sender.flush();
  pushed = channel.take();
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[0].seq, 2u);
  EXPECT_EQ(pushed[0].bytes, voiceChat(0, frameOf(4, 38) + frameOf(5, 38)));
  EXPECT_EQ(pushed[1].seq, 4u);
  EXPECT_EQ(pushed[1].bytes, voiceChat(0, frameOf(6, 38) + std::string(38, '\0')));
  EXPECT_EQ(channel.encoded, 7u);
  EXPECT_EQ(channel.loopedBack.size(), 7u);
}

TEST_F(FrameSenderTest, TraditionalFlushBeforeAFullPacketDropsTheFrames) {
  frame(0, kHeaderCodec, 3);
  sender.flush();
  EXPECT_TRUE(channel.take().empty());
  // A codec change flushes too, and the traditional form does not jump the numbering for it.
  channel.perPacket[kHeaderCodec] = 1;
  frame(1, kFixedCodec, kFixedLen);
  frame(2, kHeaderCodec, 3);
  const std::vector<Pushed> pushed = channel.take();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].seq, 0u);
  EXPECT_EQ(pushed[0].bytes, voiceChat(2, le16(0xFC03) + frameOf(2, 3)));
}

TEST_F(FrameSenderTest, ContinuousNumbersFramesBehindTheLowBitRateLagAndCarriesFlaggedFramesItReaches) {
  channel.mode = 1;
  channel.lbr = 2;
  channel.perPacket[kHeaderCodec] = 4;
  frame(0, kHeaderCodec, 3);  // the strategy change from mode 0 jumps before any packet
  sender.flush();
  channel.take();
  channel.packedCounts.clear();

  frame(10, kHeaderCodec, 3);
  frame(10, kHeaderCodec, 2, true);
  frame(11, kHeaderCodec, 3);
  frame(11, kHeaderCodec, 2, true);
  frame(12, kHeaderCodec, 2, true);  // beyond the packet: waits
  frame(12, kHeaderCodec, 3);
  frame(13, kHeaderCodec, 3);
  const std::vector<Pushed> pushed = channel.take();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].seq, 1004u);  // 1002 for the strategy change, then the flushed packet took 1002
  const std::string frames = splitUnit(2, frameOf(10, 3)) + splitUnit(3, frameOf(11, 3)) +
                             splitUnit(4, frameOf(12, 3)) + splitUnit(5, frameOf(13, 3)) +
                             splitUnit(0x10, frameOf(10, 2)) + splitUnit(0x11, frameOf(11, 2));
  // Six frames, mode 1 in bits 4-5 as 0.
  EXPECT_EQ(pushed[0].bytes, voiceChatEx(0, 6, kHeaderCodec, 8, frames));
  ASSERT_EQ(channel.packedCounts.size(), 1u);
  EXPECT_EQ(channel.packedCounts[0], std::make_pair(2u, 4u));
  // Flagged frames are not handed back to the video path.
  EXPECT_EQ(channel.loopedBack, (std::vector<uint32_t>{0, 10, 11, 12, 13}));

  // The flush sends the waiting flagged frame only with normal ones; alone it is dropped.
  sender.flush();
  EXPECT_TRUE(channel.take().empty());
}

TEST_F(FrameSenderTest, SplitFlushSendsAShortPacketAndMarksCriticalFrames) {
  channel.mode = 1;
  sender.setCriticalFrameThreshold(5);
  frame(20, kHeaderCodec, 3, false, 7, 5);
  frame(21, kHeaderCodec, 3, false, 7, 4);
  sender.flush();
  const std::vector<Pushed> pushed = channel.take();
  ASSERT_EQ(pushed.size(), 1u);
  const std::string frames = splitUnit(0x20, frameOf(20, 3)) + splitUnit(1, frameOf(21, 3));
  // First byte 7, count 2 with the mark in bit 7.
  EXPECT_EQ(pushed[0].bytes, voiceChatEx(7, 0x82, kHeaderCodec, 20, frames));
}

TEST_F(FrameSenderTest, InterleaveAlternatesLanesAndSendsEachLaneItsOwnPacket) {
  channel.mode = 2;
  channel.lbr = 1;
  channel.perPacket[kHeaderCodec] = 2;
  frame(0, kHeaderCodec, 3);  // jump for the strategy change: numbering starts at 1002
  frame(1, kHeaderCodec, 3);
  frame(1, kHeaderCodec, 2, true);  // trails its normal frame into lane 1
  frame(2, kHeaderCodec, 3);
  frame(3, kHeaderCodec, 3);
  const std::vector<Pushed> pushed = channel.take();
  ASSERT_EQ(pushed.size(), 2u);
  // Lane 0: frames 0 and 2 from base 0.
  EXPECT_EQ(pushed[0].seq, 1002u);
  EXPECT_EQ(pushed[0].bytes,
            voiceChatEx(0, 0x10 | 2, kHeaderCodec, 0, splitUnit(0, frameOf(0, 3)) + splitUnit(2, frameOf(2, 3))));
  // Lane 1: frames 1 and 3 from base 1. The flagged frame lies below 1 + 2 x 2, but it copies the frame two lags back,
  // before any frame the packet can number, so it stays out.
  EXPECT_EQ(pushed[1].seq, 1004u);
  EXPECT_EQ(pushed[1].bytes,
            voiceChatEx(0, 0x10 | 2, kHeaderCodec, 1, splitUnit(0, frameOf(1, 3)) + splitUnit(2, frameOf(3, 3))));
}

/// A split packet as a listener reads it: the normal frames it holds, and each frame under the number it gets.
struct ReadSplit {
  struct Frame {
    uint32_t number = 0;
    bool flagged = false;
    std::string data;
  };
  size_t normal = 0;
  std::vector<Frame> frames;
};

ReadSplit readSplit(const std::string& bytes) {
  VoiceChatEx voice;
  voice.unmarshal(tav::Unpack(bytes));
  ReadSplit read;
  std::string_view rest = voice.frames.view();
  while (!rest.empty()) {
    const auto frameByte = static_cast<uint8_t>(rest.front());
    rest.remove_prefix(1);
    const auto head = codec::parseFrameHeader(rest, voice.codecType, false);
    if (!head || head->headerLen + head->frameLen > rest.size()) {
      ADD_FAILURE() << "unreadable frame";
      break;
    }
    read.frames.push_back({voice.frameIndex + codec::FrameByte::offset(frameByte), codec::FrameByte::flagged(frameByte),
                           std::string(rest.substr(head->headerLen, head->frameLen))});
    if (!codec::FrameByte::flagged(frameByte)) ++read.normal;
    rest.remove_prefix(head->headerLen + head->frameLen);
  }
  return read;
}

// The frames of `index`: the normal one, and the low-bit-rate copy of it that trails it by the lag.
std::string normalOf(uint32_t index) { return frameOf(index, 3 + index % 5); }
std::string copyOf(uint32_t index) { return frameOf(index + 13, 2 + index % 3); }

/// What a listener makes of the packets sent: the numbers of the normal frames and of the copies, each sorted, and how
/// many frames came under a number not their own.
struct Heard {
  std::vector<uint32_t> numbers, copies;
  size_t misnumbered = 0;
};

Heard hear(const std::vector<Pushed>& pushed) {
  Heard heard;
  for (const Pushed& packet : pushed) {
    for (const auto& [number, flagged, data] : readSplit(packet.bytes).frames) {
      if (data != (flagged ? copyOf(number) : normalOf(number))) ++heard.misnumbered;
      (flagged ? heard.copies : heard.numbers).push_back(number);
    }
  }
  std::sort(heard.numbers.begin(), heard.numbers.end());
  std::sort(heard.copies.begin(), heard.copies.end());
  return heard;
}

std::vector<uint32_t> run(uint32_t first, uint32_t count) {
  std::vector<uint32_t> numbers(count);
  for (uint32_t i = 0; i < count; ++i) numbers[i] = first + i;
  return numbers;
}

TEST(FrameSenderOffsets, EveryFrameReachesAListenerUnderItsOwnNumber) {
  const rig::ManualClock clock;
  struct Case {
    uint32_t mode, perPacket, lbr;
    size_t normalPerPacket;  ///< Of every packet but the flushed last ones.
    size_t copiesLeftOut;    ///< Copies that no packet could number.
    bool cut;                ///< Whether a packet closes early.
  };
  const Case cases[] = {
      {1, 4, 2, 4, 30, false},    // the usual form: a copy that waits has a base past its number
      {2, 4, 2, 4, 32, false},    // and in both lanes
      {1, 14, 2, 14, 10, false},  // offsets 2 to 15: fits as it is
      {1, 15, 2, 14, 10, true},   // the fifteenth frame would have 16
      {1, 8, 9, 7, 60, true},     // a long low-bit-rate lag leaves room for fewer, and for no copy
      {2, 6, 2, 6, 20, false},    // every other frame from 4 on: 4 to 14 fits
      {2, 8, 2, 6, 20, true},     // 16 for the seventh
      {2, 7, 0, 7, 8, false},     // no lag: 0 to 12; a copy that follows its lane's last frame comes too late
      {1, 4, 16, 4, 60, false},   // a lag past the frame byte: the frames count from the first, and no copy rides
      {2, 4, 8, 4, 60, false},    // twice the lag in the lanes
      {1, 0, 2, 0, 10, true},     // no frames per packet: all wait for the flush, which cuts them
      {2, 0, 2, 0, 20, true},    {2, 0, 8, 0, 60, true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << each.mode << ", " << each.perPacket << " per packet, lbr "
                                    << each.lbr);
    const test::LogCapture log;
    FakeSenderChannel channel;
    FrameSender sender{channel};
    channel.mode = each.mode;
    channel.lbr = each.lbr;
    channel.perPacket[kHeaderCodec] = each.perPacket;
    const uint32_t lag = each.lbr * each.mode;
    constexpr uint32_t kFirst = 100, kFrames = 60;
    for (uint32_t index = kFirst; index < kFirst + kFrames; ++index) {
      const std::string data = normalOf(index);
      sender.onFrameArrive({.frameIndex = index, .data = data, .codecType = kHeaderCodec});
      const std::string copy = copyOf(index - lag);
      sender.onFrameArrive({.frameIndex = index, .data = copy, .codecType = kHeaderCodec, .flagged = true});
    }
    const size_t beforeFlush = channel.pushed.size();
    sender.flush();

    for (size_t i = 0; i < beforeFlush; ++i) {
      EXPECT_EQ(readSplit(channel.pushed[i].bytes).normal, each.normalPerPacket) << "packet " << i;
    }
    // Every normal frame once, and no copy twice, each under its own number.
    const Heard heard = hear(channel.pushed);
    EXPECT_EQ(heard.misnumbered, 0U);
    EXPECT_EQ(heard.numbers, run(kFirst, kFrames));
    EXPECT_EQ(std::adjacent_find(heard.copies.begin(), heard.copies.end()), heard.copies.end());
    EXPECT_EQ(heard.copies.size(), kFrames - each.copiesLeftOut);
    // The first early close is logged, and only that one; so is the first copy left out.
    EXPECT_EQ(log.count("Split packet closed after"), each.cut ? 1U : 0U);
    EXPECT_EQ(log.count("left out"), each.copiesLeftOut != 0 ? 1U : 0U);
  }
}

TEST(FrameSenderOffsets, FramesHeldWithoutPacketsAreCutWhenTheServerSetsACount) {
  const rig::ManualClock clock;
  for (const uint32_t mode : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    FakeSenderChannel channel;
    FrameSender sender{channel};
    channel.mode = mode;
    channel.lbr = 2;
    channel.perPacket[kHeaderCodec] = 0;
    constexpr uint32_t kFirst = 100, kHeld = 30, kFrames = 50;
    for (uint32_t index = kFirst; index < kFirst + kFrames; ++index) {
      // The frames held so far reach past one packet when the count arrives, with the frame mode unchanged.
      if (index == kFirst + kHeld) channel.perPacket[kHeaderCodec] = 4;
      const std::string data = normalOf(index);
      sender.onFrameArrive({.frameIndex = index, .data = data, .codecType = kHeaderCodec});
    }
    sender.flush();
    const Heard heard = hear(channel.pushed);
    EXPECT_EQ(heard.misnumbered, 0U);
    EXPECT_EQ(heard.numbers, run(kFirst, kFrames));
  }
}

TEST_F(FrameSenderTest, NumberingJumpsOnceForChangesBeforeTheNextPacketAndOnlyWhileBit2IsClear) {
  channel.perPacket[kHeaderCodec] = 1;
  channel.perPacket[kFixedCodec] = 1;
  const auto next = [&](uint32_t mode, uint32_t codec, uint8_t firstByte = 0) {
    channel.mode = mode;
    frame(0, codec, codec == kFixedCodec ? kFixedLen : 3, false, firstByte);
    const std::vector<Pushed> pushed = channel.take();
    return pushed.empty() ? UINT32_MAX : pushed.back().seq;
  };
  EXPECT_EQ(next(0, kHeaderCodec), 0u);
  EXPECT_EQ(next(0, kHeaderCodec), 2u);
  EXPECT_EQ(next(1, kHeaderCodec), 1006u);  // strategy change at 4
  EXPECT_EQ(next(2, kHeaderCodec), 2010u);  // and at 1008
  EXPECT_EQ(next(2, kHeaderCodec), 2012u);
  EXPECT_EQ(next(1, kHeaderCodec), 2014u);  // at 2014 bit 2 is set: no jump
  // Strategy and codec change together at 2016: one jump.
  EXPECT_EQ(next(2, kFixedCodec), 3018u);
  EXPECT_EQ(next(2, kFixedCodec, 3), 4022u);  // a first-byte change at 3020
  sender.addSubChannelGap();
  EXPECT_EQ(next(2, kFixedCodec, 3), 5024u);
}

TEST_F(FrameSenderTest, ACodecWithoutPacketsIsHeldUntilAFlush) {
  constexpr uint32_t kUnsentCodec = 7;
  frame(0, kUnsentCodec, 5);
  frame(1, kUnsentCodec, 5);
  EXPECT_TRUE(channel.take().empty());
  sender.flush();  // traditional: dropped
  EXPECT_TRUE(channel.take().empty());

  channel.mode = 1;
  frame(2, kUnsentCodec, 5);
  sender.flush();  // split: sent as they are, without a header
  const std::vector<Pushed> pushed = channel.take();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].bytes, voiceChatEx(0, 1, kUnsentCodec, 2, std::string(1, '\0') + frameOf(2, 5)));

  // However many are held, and however far their offsets reach: nothing goes before the flush.
  for (uint32_t i = 3; i < 40; ++i) frame(i, kUnsentCodec, 5);
  EXPECT_TRUE(channel.take().empty());
}

TEST_F(FrameSenderTest, AnUnknownModeCountsTheFrameAndSendsNothing) {
  channel.mode = 3;
  channel.pack = true;
  frame(0, kFixedCodec, kFixedLen);
  sender.flush();
  EXPECT_TRUE(channel.take().empty());
  EXPECT_EQ(channel.encoded, 1u);
  EXPECT_TRUE(channel.loopedBack.empty());

  channel.mode = 1;
  channel.perPacket[kFixedCodec] = 1;
  frame(1, kFixedCodec, kFixedLen);
  const std::vector<Pushed> pushed = channel.take();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_TRUE(pushed[0].packData);
}

}  // namespace
