/*
 * Packs voice and parity records into bytes, hands them to VoiceReceivePath::onData with their URI
 * and a connection id, and checks where the contents end up. Speech goes to the recording engine,
 * or to the site as a video item when the speaker is a video publisher; events for the statistics
 * are queued at the site, and counters and log lines are checked beside them. The fixture wires
 * one path to these fakes, and the fakes' answers are chosen so that each can be recognised in the
 * result.
 */
#include "audio/receive/VoiceReceivePath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ResendFakes.h"
#include "audio/receive/IReceiveSite.h"
#include "audiosdk/IAudioEngine.h"
#include "audiosdk/SessRequest.h"
#include "platform/tav/BlockBuffer.h"
#include "platform/tav/Errors.h"
#include "platform/tav/Pack.h"
#include "protocol/Voice.h"
#include "tests/audio/fec/ReferenceParity.h"
#include "tests/support/LogCapture.h"

namespace {

using protocol::session::IPacketNotifyer, protocol::session::IVoicePullNotifyer,
    protocol::session::PChatQualityVoiceExRes, protocol::session::PChatVoice,
    protocol::session::PRecvAudioPktProcessStat, protocol::session::PVoiceFecData,
    protocol::session::SessRequestVideoVoice, protocol::session::UserInfoBlock, protocol::session::VoiceChat,
    protocol::session::VoiceChatEx;

constexpr uint32_t kSpeaker = 42;
// Differs from the pid 3 that the packet builders write, so a test can tell whether a pid came
// from the record or from the site.
constexpr uint32_t kOwnPid = 9;

// Works for any record with a marshal method. The bytes are copied out of the view because the
// buffer ends with this function.
template <class R>
std::string packed(const R& record) {
  tav::BlockBuffer buffer;
  tav::Pack pack(buffer);
  record.marshal(pack);
  return std::string(pack.view());
}

/// One frame of the split forms behind its 0xFC00 header (codec 2).
std::string splitFrame(uint8_t frameByte, std::string_view data) {
  std::string out(1, static_cast<char>(frameByte));
  // The length takes the low ten bits and must stay below 1024, or it would run into the 0xFC00
  // bits. The low byte goes first: "aaaa" is sent as 04 FC and then the four letters.
  const auto head = static_cast<uint16_t>(0xFC00 | data.size());
  out += static_cast<char>(head & 0xFF);
  out += static_cast<char>(head >> 8);
  out += data;
  return out;
}

// Wraps twice: the frames go into a VoiceChatEx, whose packed bytes become the payload of the
// outer record. `frameIndex` is the base from which the frames are numbered; the low digit of each
// frame byte is added to it.
std::string splitPacket(uint32_t seq, uint32_t frameIndex, const std::string& frames, uint16_t codec = 2) {
  VoiceChatEx chat;
  chat.codecType = codec;
  chat.frameIndex = frameIndex;
  chat.frames = frames;
  PChatQualityVoiceExRes voice;
  voice.seq = seq;
  voice.time = 1000;
  voice.uid = kSpeaker;
  voice.pid = 3;
  voice.payload = packed(chat);
  return packed(voice);
}

// The plain form has no frame index and no frame headers; `data` reaches the engine as one piece
// under the packet's own number.
std::string plainPacket(uint32_t seq, uint16_t codec, std::string data) {
  VoiceChat chat;
  chat.codecType = codec;
  chat.data = std::move(data);
  PChatVoice voice;
  voice.seq = seq;
  voice.uid = kSpeaker;
  voice.pid = 3;
  voice.payload = packed(chat);
  return packed(voice);
}

// One call to the engine. `seq` holds a frame number in the `frames` list and a packet number in
// `packets`, where `flagged` stays 0.
struct Added {
  uint32_t uid = 0, pid = 0, seq = 0;
  std::string bytes;
  uint8_t flagged = 0;
  bool operator==(const Added&) const = default;
};

class RecordingEngine final : public protocol::audiosdk::IAudioEngine {
 public:
  int addVoiceFrame(uint32_t uid, uint32_t pid, uint32_t frameSeq, std::string_view frame, uint32_t /*time*/,
                    uint8_t /*firstByte*/, uint32_t /*codecType*/, uint8_t flagged) override {
    frames.push_back({uid, pid, frameSeq, std::string(frame), flagged});
    // The path counts the engine's answers by value in addToAudioEngineRet, so frames show up at
    // index 1 and whole packets, answered with 2, at index 2.
    return 1;
  }
  int addVoicePacket(uint32_t uid, uint32_t pid, uint32_t seq, std::string_view payload, uint32_t /*codecType*/,
                     uint32_t /*time*/) override {
    packets.push_back({uid, pid, seq, std::string(payload), 0});
    return 2;
  }
  void onUserStopped(uint32_t /*uid*/) override {}
  void setPacketNotifyer(IPacketNotifyer* /*notifyer*/) override {}
  void setVoicePullNotifyer(IVoicePullNotifyer* /*notifyer*/) override {}
  // Wider than 16 bits on purpose of the check below: the event keeps 0x0005 of it.
  int checkPacket(uint32_t /*uid*/, uint32_t /*seq*/) override { return 0x10005; }
  uint32_t getCurJitterTime(uint32_t /*uid*/) override { return 0; }
  void setJitterLength(int32_t /*lengthMs*/) override {}
  void getOwnUserInfo(UserInfoBlock& /*info*/) override {}
  void getUserInfo(uint32_t /*uid*/, UserInfoBlock& /*info*/) override {}
  // Odd frames answer 1 and even ones 0, which makes the order of the answers visible in an
  // event's arrivals.
  int checkFrame(uint32_t /*uid*/, uint32_t frameSeq) override { return static_cast<int>(frameSeq % 2); }
  void setLowBitRateLevel(uint32_t /*level*/) override {}

  std::vector<Added> frames, packets;
};

class FakeSite final : public IReceiveSite {
 public:
  bool isIgnoreVoice(uint32_t /*uid*/) override { return false; }
  // `publisher` starts at 0, so kSpeaker counts as an ordinary speaker until a test sets it.
  bool isVideoPublisher(uint32_t uid) override { return uid == publisher; }
  uint32_t ownPid() override { return kOwnPid; }
  // Makes the address traceable to the connection: id 5 gives 50.
  ReceiveProxy proxyOf(uint32_t connId) override { return {connId * 10, true}; }
  void onReceivePacket(uint32_t /*uid*/, uint32_t seq, std::span<const uint32_t> /*normalFrames*/,
                       std::span<const uint32_t> /*flaggedFrames*/) override {
    related.push_back(seq);
  }
  void forwardToVideo(std::unique_ptr<SessRequestVideoVoice> item) override { video.push_back(std::move(item)); }
  void queue(AudioEventMessage_ReceivePacket message) override { split.push_back(std::move(message)); }
  void queue(const AudioEventMessage_ReceivePacket_O& message) override { plain.push_back(message); }
  void queue(const AudioEventMessage_FECReceive& message) override { parity.push_back(message); }
  void queue(const AudioEventMessage_OnVoiceStop& message) override { stops.push_back(message.uid); }

  uint32_t publisher = 0;
  std::vector<uint32_t> related, stops;
  std::vector<std::unique_ptr<SessRequestVideoVoice>> video;
  std::vector<AudioEventMessage_ReceivePacket> split;
  std::vector<AudioEventMessage_ReceivePacket_O> plain;
  std::vector<AudioEventMessage_FECReceive> parity;
};

class VoiceReceivePathTest : public ::testing::Test {
 protected:
  VoiceReceivePathTest() {
    path.setCounters(&counters);
    path.setAudioEngine(&engine);
  }

  FakeSite site;
  resendtest::FakeResendChannel resend;
  RecordingEngine engine;
  PRecvAudioPktProcessStat counters;
  // Declared last, so it is built after the site, channel, engine and counters it is given, and
  // destroyed before them.
  VoiceReceivePath path{site, resend};
};

TEST_F(VoiceReceivePathTest, SplitPacketReachesTheEngineFrameByFrame) {
  // The low digits 0, 1 and 2 number the frames 100, 101 and 102. Of these bytes only 0x11 comes
  // out flagged; 0x01 in the packed form below does not, so the flag is not in the low digit.
  const std::string frames = splitFrame(0x00, "aaaa") + splitFrame(0x11, "bb") + splitFrame(0x22, "c");
  path.onData(PChatQualityVoiceExRes::kUri, splitPacket(20, 100, frames), 5);

  const std::vector<Added> expected{
      {kSpeaker, 3, 100, "aaaa", 0}, {kSpeaker, 3, 101, "bb", 1}, {kSpeaker, 3, 102, "c", 0}};
  EXPECT_EQ(engine.frames, expected);
  ASSERT_EQ(site.split.size(), 1U);
  const auto& event = site.split.front();
  EXPECT_EQ(event.normalFrames, (std::vector<uint32_t>{100, 102}));
  EXPECT_EQ(event.flaggedFrames, (std::vector<uint32_t>{101}));
  // One answer of checkFrame per frame, in packet order and not split by flag: 100, 101 and 102
  // give 0, 1, 0.
  EXPECT_EQ(event.arrivals, (std::vector<uint16_t>{0, 1, 0}));
  EXPECT_EQ(event.proxyIp, 50U);
  EXPECT_EQ(site.related, (std::vector<uint32_t>{20}));
  EXPECT_EQ(counters.sendToAudioFrames.load(), 3U);
  EXPECT_EQ(counters.addToAudioEngineRet[1].load(), 3U);
  EXPECT_EQ(path.getLastCodecType(), 2);
}

TEST_F(VoiceReceivePathTest, TheTraceGivesEachSplitPacketOneLineOfItsFrames) {
  test::LogCapture log;
  const std::string frames = splitFrame(0x00, "aaaa") + splitFrame(0x11, "bb");
  path.onData(PChatQualityVoiceExRes::kUri, splitPacket(20, 100, frames), 5);
  EXPECT_EQ(log.count("Trace for received"), 0U);
  path.setTrace(true);
  path.onData(PChatQualityVoiceExRes::kUri, splitPacket(22, 102, frames), 5);
  // The first 102 is the packet's frame index; the list of frame numbers, "102,103,", follows it
  // without a separator.
  EXPECT_TRUE(log.has(u"Trace for received new split audio packet, timeStamp:1000, frameIndex:102102,103,"));
  EXPECT_EQ(log.count("Trace for received"), 1U);
}

TEST_F(VoiceReceivePathTest, PlainPacketGoesWholeWithItsArrivalAnswer) {
  path.onData(PChatVoice::kUriDown, plainPacket(8, 0, std::string(38, 'x')), 1);
  ASSERT_EQ(engine.packets.size(), 1U);
  EXPECT_EQ(engine.packets[0].bytes, std::string(38, 'x'));
  ASSERT_EQ(site.plain.size(), 1U);
  EXPECT_EQ(site.plain[0].arrival, 5U);  // the low 16 bits of the engine's answer
  EXPECT_EQ(counters.addToAudioEngineRet[2].load(), 1U);
}

TEST_F(VoiceReceivePathTest, PackedFormTakesTheOwnSubChannelAndTheShortHeader) {
  PPackChatQualityVoiceExRes voice;
  // The flags announce a uid but no pid, so the path fills in the site's own.
  voice.flags = PPackChatQualityVoiceEx::kSendFlags | PPackChatQualityVoiceEx::kFlagUid;
  voice.seq = 4;
  voice.uid = kSpeaker;
  voice.codec = 1;
  voice.frameIndex = 7;
  // codec 1 with packData: a u16 of the length, without the top bits.
  voice.payload = std::string("\x01\x03\x00xyz", 6);
  path.onData(kPackedVoiceUri, packed(voice), 1);
  // The frame number is 8 although this is the only frame: index 7 plus the 1 in its frame byte.
  const std::vector<Added> expected{{kSpeaker, kOwnPid, 8, "xyz", 0}};
  EXPECT_EQ(engine.frames, expected);
}

TEST_F(VoiceReceivePathTest, FramesBeforeABrokenHeaderStillPlay) {
  std::string frames = splitFrame(0, "aa") + splitFrame(1, "bb") + splitFrame(2, "cccc");
  frames.resize(frames.size() - 2);  // the third frame's header promises more than is left
  path.onData(PChatQualityVoiceExRes::kUri, splitPacket(2, 50, frames), 1);
  EXPECT_EQ(engine.frames.size(), 2U);
  EXPECT_EQ(counters.decodeErr.load(), 1U);
}

TEST_F(VoiceReceivePathTest, VideoPublisherGoesToTheHostAndSwitchesToBatchedResendOnce) {
  // From here on the speaker's frames go to the site instead of the engine. The first packet also
  // turns batched resend on, without any message from the server.
  site.publisher = kSpeaker;
  path.onData(PChatQualityVoiceExRes::kUri, splitPacket(2, 50, splitFrame(0, "aa") + splitFrame(1, "bb")), 1);
  path.onData(PChatQualityVoiceExRes::kUri, splitPacket(4, 52, splitFrame(0, "cc")), 1);
  EXPECT_TRUE(engine.frames.empty());
  ASSERT_EQ(site.video.size(), 2U);
  EXPECT_EQ(site.video[0]->split, 1);
  ASSERT_EQ(site.video[0]->frames.size(), 2U);
  EXPECT_EQ(site.video[0]->frames[1].seq, 51U);
  EXPECT_EQ(site.video[0]->frames[1].data, "bb");
  EXPECT_TRUE(path.isMultiResend());
  // Counts frames, not packets: two from the first and one from the second.
  EXPECT_EQ(counters.sendToVideoFrames.load(), 3U);
  path.close();
}

TEST_F(VoiceReceivePathTest, CodecNoneIsCountedAndTheNextRealCodecReportsHowManyCameBefore) {
  test::LogCapture log;
  for (uint32_t seq = 2; seq <= 6; seq += 2) path.onData(PChatVoice::kUriDown, plainPacket(seq, 0xFFFF, "a"), 1);
  EXPECT_EQ(counters.codecNoneVoices.load(), 3U);
  EXPECT_EQ(log.count("Error, received CODEC_NONE voices for 1 times. From user 42. Decoded frame num:1"), 1U);
  // The shorter text would match a line with any number, so this shows that the second and third
  // packets logged none.
  EXPECT_EQ(log.count("CODEC_NONE voices for"), 1U);
  // Packets without a codec leave the initial -1 in place as long as no real codec has come.
  EXPECT_EQ(path.getLastCodecType(), -1);
  path.onData(PChatVoice::kUriDown, plainPacket(8, 2, std::string(4, 'b')), 1);
  EXPECT_EQ(path.getLastCodecType(), 2);
  EXPECT_EQ(log.count("[audiosdk] Total received 3 CODEC_NONE audio packets before a voice packet with correct "
                      "codecType is received."),
            1U);
  EXPECT_EQ(log.count("[audiosdk] New codecType of 2 is received from user 42. Decoded frame num:1"), 1U);

  // A packet without a codec after a real one is a change as well, and the real codec after it is new again.
  log.clear();
  path.onData(PChatVoice::kUriDown, plainPacket(10, 0xFFFF, "a"), 1);
  EXPECT_EQ(path.getLastCodecType(), 0xFFFF);
  path.onData(PChatVoice::kUriDown, plainPacket(12, 2, "b"), 1);
  EXPECT_EQ(path.getLastCodecType(), 2);
  // The total runs on from before: three at the start and one now.
  EXPECT_EQ(log.count("[audiosdk] Total received 4 CODEC_NONE"), 1U);
  // One line for the change to 0xFFFF and one for the return to 2.
  EXPECT_EQ(log.count("New codecType of"), 2U);
}

TEST_F(VoiceReceivePathTest, UnknownUriAndParityThatRebuildsNothing) {
  // An unknown URI throws out to the caller, unlike a bad packet rebuilt from parity, which is
  // only logged.
  EXPECT_THROW(path.onData(protocol::sessionUri(39), plainPacket(2, 0, "a"), 1), tav::UnpackError);
  PVoiceFecData datum;
  datum.uid = kSpeaker;
  datum.tag = 10;
  datum.parity = std::string(20, '\0');
  path.onData(PVoiceFecData::kUri, packed(datum), 1);
  // The event is queued even though no voice packet was there to rebuild from; `rebuilt` tells the
  // difference.
  ASSERT_EQ(site.parity.size(), 1U);
  EXPECT_EQ(site.parity[0].fromParity, 1U);
  EXPECT_EQ(site.parity[0].rebuilt, 0U);
}

TEST_F(VoiceReceivePathTest, ARebuiltPacketThatDoesNotUnpackCostsOnlyItself) {
  const test::LogCapture log;
  // The speaker's queue opens at matrix 0 of a 2x2 shape; the row of 8 and 10 in matrix 1 then has its parity,
  // computed over bytes that no record reads from in the place of 10.
  PVoiceFecData datum;
  datum.uid = kSpeaker;
  datum.tag = 0;
  datum.parity = std::string("\x00\x01x", 3);
  path.onData(PVoiceFecData::kUri, packed(datum), 1);
  const std::string eight = plainPacket(8, 2, "eight");
  tav::BlockBuffer buffer;
  tav::Pack member(buffer);
  // Parity covers the URI as well as the record, so a rebuilt packet brings along what is needed
  // to dispatch it.
  member.push_uint32(PChatVoice::kUriDown);
  member.push(eight);
  datum.tag = 10;
  datum.parity = referenceParity({std::string(member.view()), std::string("\x01\x02\x03", 3)});
  path.onData(PVoiceFecData::kUri, packed(datum), 1);

  // This arrival leaves 10 as the only one missing in its row, so the rebuild happens inside this
  // call. It yields 01 02 03, too short even for the four bytes of a URI. An exception passed on
  // from there would cost packet 8 too.
  path.onData(PChatVoice::kUriDown, eight, 1);
  ASSERT_EQ(engine.packets.size(), 1U);
  EXPECT_EQ(engine.packets[0].seq, 8U);
  EXPECT_EQ(log.count("FEC rebuilt a packet that does not unpack, length 3"), 1U);
  ASSERT_EQ(site.plain.size(), 1U);
  EXPECT_EQ(site.plain[0].seq, 8U);
}

TEST_F(VoiceReceivePathTest, AResentCopyKeepsOutOfTheParityMatrix) {
  // A 1 x 3 matrix over 6, 8 and 10; 6 and 8 are lost, and the copy of 8 comes as 9 before 8 itself.
  const auto member = [](const std::string& record) {
    tav::BlockBuffer buffer;
    tav::Pack pack(buffer);
    pack.push_uint32(PChatVoice::kUriDown);
    pack.push(record);
    return std::string(pack.view());
  };
  const std::string six = plainPacket(6, 2, "six!"), eight = plainPacket(8, 2, "8888"),
                    ten = plainPacket(10, 2, "ten!");
  // The speaker's parity began a matrix earlier, so that this one is known from its first packet on.
  PVoiceFecData row;
  row.uid = kSpeaker;
  row.rows = 1;
  row.cols = 3;
  row.tag = 4;
  row.parity = std::string("\x00\x01x", 3);
  path.onData(PVoiceFecData::kUri, packed(row), 1);
  // In this shape the tag is the last packet of the row: 4 closed 0, 2 and 4, and 10 closes 6, 8
  // and 10.
  row.tag = 10;
  row.parity = referenceParity({member(six), member(eight), member(ten)});
  path.onData(PVoiceFecData::kUri, packed(row), 1);

  // Its bytes hold the number 9, while the parity was computed over the record with 8. Put in the
  // place of 8 it would spoil the rebuilt 6.
  path.onData(PChatVoice::kUriDown, plainPacket(9, 2, "8888"), 1);
  // The row still lacks 6 and 8, so nothing can be rebuilt yet.
  path.onData(PChatVoice::kUriDown, ten, 1);
  path.onData(PChatVoice::kUriDown, eight, 1);

  // The copy plays as itself. Only the original completes the row, which gives back 6 as it was sent; the original
  // does not play again after its copy.
  const std::vector<Added> expected{
      {kSpeaker, 3, 9, "8888", 0}, {kSpeaker, 3, 10, "ten!", 0}, {kSpeaker, 3, 6, "six!", 0}};
  EXPECT_EQ(engine.packets, expected);
}

TEST_F(VoiceReceivePathTest, VoiceStopForgetsTheSpeakerAndTellsTheStatistics) {
  // The speaker has sent nothing before this, and the stop event is queued all the same.
  path.onVoiceStop(kSpeaker);
  EXPECT_EQ(site.stops, (std::vector<uint32_t>{kSpeaker}));
}

}  // namespace
