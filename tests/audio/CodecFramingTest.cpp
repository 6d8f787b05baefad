/*
 * Pins down the byte layouts and small rules of codec framing with tables of worked values. The
 * header table serves twice: once to check what is written, and once to check that the same bytes
 * read back to the same length. Further tests feed damaged headers and short buffers, which must
 * be refused. The rest cover frames per packet, the voice kind and the bits of the frame byte.
 */
#include "audio/CodecFraming.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace codec {
namespace {

// Mode 0 is expected to give 4 or 2 frames, so the 6 and 3 set here also show that it does not
// take these counts. Modes 1 and 2 do take them.
constexpr AssemblingParams kTraditional{.framesPerPacket = 6, .qualityFramesPerPacket = 3, .ftmMode = 0};
constexpr AssemblingParams kContinuous{.framesPerPacket = 6, .qualityFramesPerPacket = 3, .ftmMode = 1};
constexpr AssemblingParams kInterleave{.framesPerPacket = 5, .qualityFramesPerPacket = 1, .ftmMode = 2};

TEST(CodecFraming, FramesPerPacketFollowTheCodecAndTheStrategy) {
  struct Case {
    int32_t codec;
    uint32_t traditional, continuous, interleave;
  };
  // Three groups show. Codecs such as 0 and 21 follow framesPerPacket, 1 and 5 follow
  // qualityFramesPerPacket, and 24 and 900 give 2 under each strategy. The numbers in the last
  // rows, negative ones included, give 0.
  const Case cases[] = {
      {0, 4, 6, 5},  {2, 4, 6, 5},  {3, 4, 6, 5},  {4, 4, 6, 5},         {21, 4, 6, 5},  {22, 4, 6, 5},
      {23, 4, 6, 5}, {1, 2, 3, 1},  {5, 2, 3, 1},  {24, 2, 2, 2},        {900, 2, 2, 2}, {6, 0, 0, 0},
      {7, 0, 0, 0},  {20, 0, 0, 0}, {-1, 0, 0, 0}, {INT32_MIN, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    EXPECT_EQ(framesPerPacket(c.codec, kTraditional), c.traditional);
    EXPECT_EQ(framesPerPacket(c.codec, kContinuous), c.continuous);
    EXPECT_EQ(framesPerPacket(c.codec, kInterleave), c.interleave);
  }
}

// One frame and the header expected before it; frameLen counts the payload alone. ADTS stores L,
// payload plus its own 7 bytes, in 13 bits: 100 gives 107, whose upper bits make 107 >> 3 = 0x0D
// in byte 4 and whose low three make 3 << 5 = 0x60 in byte 5. The two-byte forms hold ten bits,
// low byte first, so 100 is 64 00 packed. The marked form also sets the six spare bits, which
// makes it 64 FC.
struct HeaderCase {
  int32_t codec;
  bool packData;
  uint32_t frameLen;
  std::vector<uint8_t> header;  // Empty: the codec writes none.
};

// Worked out by hand from the header forms.
const HeaderCase kHeaderCases[] = {
    {1, false, 100, {0xFF, 0xF1, 0x5C, 0x40, 0x0D, 0x60, 0xFC}},   // L = 107.
    {5, false, 0, {0xFF, 0xF1, 0x5C, 0x40, 0x00, 0xE0, 0xFC}},     // L = 7.
    {1, false, 2041, {0xFF, 0xF1, 0x5C, 0x41, 0x00, 0x00, 0xFC}},  // L = 2048 sets the first length bit in byte 3.
    {1, true, 100, {0x64, 0x00}},
    {5, true, 1023, {0xFF, 0x03}},
    {2, false, 100, {0x64, 0xFC}},
    {4, true, 0x3FF, {0xFF, 0xFF}},
    {22, false, 1, {0x01, 0xFC}},
    {24, false, 100, {0x64, 0xFC}},
    {0, false, 38, {}},
    {3, true, 41, {}},
    {21, false, 20, {}},
    {23, false, 15, {}},
    {6, false, 10, {}},
    {-3, true, 10, {}},
};

TEST(CodecFraming, HeadersAreWrittenByteForByte) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " packData " << c.packData << " len " << c.frameLen);
    EXPECT_EQ(frameHeaderLen(c.codec, c.packData), c.header.size());
    std::array<uint8_t, 8> out{};
    // A filler that is not zero shows a write past the header's end, even a write of zeros.
    out.fill(0xAA);
    EXPECT_EQ(writeFrameHeader(out, c.codec, c.frameLen, c.packData), !c.header.empty());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i < c.header.size() ? c.header[i] : 0xAA) << i;
  }
}

TEST(CodecFraming, WrittenHeadersReadBack) {
  for (const HeaderCase& c : kHeaderCases) {
    // The top two length bits of ADTS are not read; no payload of ours comes near them.
    if (c.header.empty() || (c.header.size() == 7 && c.frameLen >= 2041)) continue;
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " packData " << c.packData << " len " << c.frameLen);
    const std::string bytes(c.header.begin(), c.header.end());
    // The bytes after the header stand for the payload and must change neither result.
    const auto head = parseFrameHeader(bytes + "frame", c.codec, c.packData);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->headerLen, c.header.size());
    EXPECT_EQ(head->frameLen, c.frameLen);
  }
}

TEST(CodecFraming, HeadersThatDoNotHoldAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t codec;
    bool packData;
  };
  // The sound header for L = 107, from which rows below take away or alter one byte. The row with
  // 00 C0 says L = 6, one less than the header alone. In the marked rows, F8 lacks just the lowest
  // of the six mark bits.
  const std::string adts = "\xFF\xF1\x5C\x40\x0D\x60\xFC";
  const Case cases[] = {
      {"marked form without its mark", std::string("\x64\x00", 2), 2, false},
      {"marked form with one mark bit clear", "\x64\xF8", 24, false},
      {"marked form short of two bytes", std::string(1, '\x64'), 22, false},
      {"packed form short of two bytes", std::string(1, '\x64'), 1, true},
      {"ADTS short of seven bytes", adts.substr(0, 6), 1, false},
      {"ADTS without its sync byte", "\xFE" + adts.substr(1), 5, false},
      {"ADTS without its last byte", adts.substr(0, 6) + "\xFD", 1, false},
      {"ADTS whose length is shorter than itself", std::string("\xFF\xF1\x5C\x40\x00\xC0\xFC", 7), 1, false},
      {"unknown codec", "\x64\xFC", 6, false},
      {"negative codec", "\x64\xFC", -1, true},
  };
  for (const Case& c : cases) EXPECT_FALSE(parseFrameHeader(c.bytes, c.codec, c.packData)) << c.what;
}

// In the packed form 64 FC reads as 100, because the two low bits of FC are zero; taken as sixteen
// bits it would be 64612.
TEST(CodecFraming, ReadingTakesWhatEachFormSays) {
  // The packed form reads its ten bits whatever the others hold; fixed sizes need no bytes at all.
  EXPECT_EQ(parseFrameHeader("\x64\xFC", 1, true)->frameLen, 100u);
  EXPECT_FALSE(parseFrameHeader(std::string("\x64\x00", 2), 2, true));  // The marked form has no packed variant.
  // These codecs have no header, so the length comes from the codec number alone, even with no
  // bytes to read.
  for (const auto& [codec, size] : {std::pair{0, 38u}, {3, 41u}, {21, 20u}, {23, 15u}}) {
    const auto head = parseFrameHeader({}, codec, false);
    ASSERT_TRUE(head) << codec;
    EXPECT_EQ(head->headerLen, 0u);
    EXPECT_EQ(head->frameLen, size);
  }
}

TEST(CodecFraming, AShortBufferIsNotWrittenPast) {
  // One byte less than an ADTS header needs. The refusal must come before the first byte is
  // written, as the array is expected to stay zero.
  std::array<uint8_t, 6> out{};
  EXPECT_FALSE(writeFrameHeader(out, 1, 100, false));
  EXPECT_EQ(out, (std::array<uint8_t, 6>{}));
  EXPECT_FALSE(writeFrameHeader(std::span(out).first(1), 2, 100, false));
}

// Rate 3 gives kind 1 in both styles tried, rates 1 and 8 give 2 in style 2 and otherwise 1, and
// the remaining rates give 0. Strategies 1 and 2 both add 3, so rate 8 in style 2 is kind 2 under
// strategy 0 and kind 5 under the others.
TEST(CodecFraming, VoiceKindFollowsRateStyleAndStrategy) {
  struct Case {
    uint32_t codecRate;
    uint8_t style;
    uint32_t kind;
  };
  const Case cases[] = {{3, 0, 1}, {3, 2, 1}, {1, 2, 2}, {8, 2, 2}, {1, 0, 1},
                        {8, 1, 1}, {0, 2, 0}, {2, 2, 0}, {9, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.codecRate << " style " << int{c.style});
    EXPECT_EQ(voiceKind(c.codecRate, c.style, 0), c.kind);
    EXPECT_EQ(voiceKind(c.codecRate, c.style, 1), c.kind + 3);
    EXPECT_EQ(voiceKind(c.codecRate, c.style, 2), c.kind + 3);
  }
}

// The low four bits hold the offset, 0x10 the flag and 0x20 the critical mark. Offset 17 keeps
// only 1, and with both bits set that makes 0x31.
TEST(CodecFraming, FrameByteCarriesOffsetAndFlags) {
  EXPECT_EQ(FrameByte::make(3, false, false), 0x03);
  EXPECT_EQ(FrameByte::make(15, true, false), 0x1F);
  EXPECT_EQ(FrameByte::make(0, false, true), 0x20);
  EXPECT_EQ(FrameByte::make(17, true, true), 0x31);  // Only four bits of offset travel.
  EXPECT_EQ(FrameByte::offset(0x3A), 0x0A);
  EXPECT_TRUE(FrameByte::flagged(0x10));
  EXPECT_FALSE(FrameByte::flagged(0x20));
  EXPECT_TRUE(FrameByte::critical(0x20));
  // With the five bits below it set, the critical mark must still read as clear.
  EXPECT_FALSE(FrameByte::critical(0x1F));
}

}  // namespace
}  // namespace codec
