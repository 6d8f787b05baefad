/*
 * Drives a single channel the way its host would and checks what comes back: the notes and
 * requests the host receives, the log lines, the engine's playout and the channel's own data copy.
 * A typical test opens the channel, joins it, feeds it packets or session events, lets the manual
 * clock run the queued tasks, compares, and releases the channel. Host notes pile up over a test,
 * so later checks compare against an earlier count or expect running totals. Two tests add a real
 * second thread, to cover a release or a sub-channel change that overlaps other work on the
 * channel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioHandler.h"
#include "audiosdk/ETSessEvent.h"
#include "audiosdk/HostRequest.h"
#include "audiosdk/IVoxtra.h"
#include "audiosdk/IVoxtraMgr.h"
#include "audiosdk/SessionEvent.h"
#include "audiosdk/Voxtra.h"
#include "foundation/AudioEventMessage.h"
#include "foundation/AudioEventSignalTable.h"
#include "platform/qvbase/Databases.h"
#include "platform/qvbase/Log.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "platform/tav/Errors.h"
#include "platform/tav/Pack.h"
#include "protocol/PingRecords.h"
#include "protocol/Session.h"
#include "protocol/Voice.h"
#include "rig/Engine.h"
#include "rig/Host.h"
#include "rig/ManualClock.h"
#include "session/FieldNames.h"
#include "session/Voxtra.h"
#include "session/VoxtraDataCenter.h"
#include "tests/session/ChannelOnHost.h"
#include "tests/support/LogCapture.h"

namespace ps = protocol::session;

namespace {

class SessionObjectScenarioTest : public ChannelOnHost {
 protected:
  // The expected log texts spell these numbers out (4700, 4701, 4900, 4901), so a change here has
  // to be carried into those strings.
  static constexpr uint32_t kSid = 4700, kUid = 4800, kPid = 4900;
  // The shift binds tighter than the or: 42 * 256 + 13 = 10765.
  static constexpr uint32_t kReportUri = 42 << 8 | 13;

  // The five secrets all differ, so a failure in the log test at the end tells which one got out,
  // and whether it was the host's stored value or the one handed over on joining.
  SessionObjectScenarioTest()
      : ChannelOnHost({.sid = kSid,
                       .uid = kUid,
                       .pid = kPid,
                       .password = "stored-password",
                       .cookie = "stored-cookie",
                       .ticket = "stored-ticket"},
                      "joined-cookie", "joined-password") {}

  /// Hands the channel a packet as its host received it, and lets the task thread run.
  void inject(protocol::audiosdk::IVoxtra& channel, uint32_t uri, const tav::Marshallable& record) {
    // The uri and the record are passed separately, so a test can send a record under a uri that
    // belongs to another type.
    ps::HostRequestInjectPacket inject;
    inject.packet = ProtoHelper::ProtoToString(uri, record);
    channel.handleRequest(&inject);
    // Callers look at notes, log and playout right after inject(), so the queue has to run before
    // it returns.
    m_clock.settle();
  }

  // Matches both numbers exactly: leaving out `sub` selects notes whose sub code is 0, not notes
  // of any sub code. The result covers everything since the host was made, oldest first as the
  // host lists them.
  std::vector<rig::HostNote> events(uint32_t code, uint32_t sub = 0) const {
    std::vector<rig::HostNote> found;
    // The notes are moved from below, which relies on the host handing out a copy; on its own
    // store, a second call would find notes with their values gone.
    for (rig::HostNote& note : m_host.events()) {
      if (note.code == code && note.sub == sub) found.push_back(std::move(note));
    }
    return found;
  }
};

TEST_F(SessionObjectScenarioTest, TheHostLearnsWhichUrisAndRequestsToRouteHere) {
  protocol::audiosdk::IVoxtra& channel = open();
  std::vector<uint32_t> uris(static_cast<size_t>(channel.getUriCount()));
  channel.getUris(uris);
  // Vector equality covers length and order too, so a reordered list fails as much as one with a
  // uri added or dropped.
  EXPECT_EQ(uris, (std::vector<uint32_t>{0x352102, 0x644, 0x33502, 0x34bd02, 0x34502, 0x36702, 0x32cc02, 0x33e02,
                                         0x34402, 0x4a02}));
  std::vector<uint32_t> types(static_cast<size_t>(channel.getRequestTypeCount()));
  channel.getRequestTypes(types);
  EXPECT_EQ(types, (std::vector<uint32_t>{104, 1003, 1004, 1015, 1016, 1017, 1021, 3000, 6000, 6001, 6003, 6004}));
  releaseVoxtra(kSid);
}

TEST_F(SessionObjectScenarioTest, TheEnginesPlayoutReportsReachTheHostAndNoSequenceMeansNothing) {
  constexpr uint32_t kSpeaker = 77, kCodec = 1;
  // The cast is unchecked and holds only while open() yields a Voxtra; it is needed for the audio
  // handler and for the notifier base used below.
  auto& channel = static_cast<Voxtra&>(open());
  join(channel);
  ps::IVoicePullNotifyer& notifyer = channel;
  const uint32_t framesPerPacket = channel.getAudioHandler()->getFramesPerPacket(kCodec);
  // The third argument is the sequence. It is 0 here, and the frame calls pass 0xFFFFFFFF; both
  // mean "no sequence", and neither may produce a played or lost note.
  notifyer.on_pull_data(kSpeaker, 11, 0, 12, kCodec);
  notifyer.on_play_frame(kSpeaker, 0xFFFFFFFF, 0);
  notifyer.on_loss_frame(kSpeaker, 0xFFFFFFFF);
  notifyer.on_discard_frame(kSpeaker, 0xFFFFFFFF);
  EXPECT_TRUE(events(ps::ETAudioEvent::kCode, ps::ETPlayedEvent::kSubCode).empty());
  EXPECT_TRUE(events(ps::ETAudioEvent::kCode, ps::ETLostEvent::kSubCode).empty());

  // The same pull with sequence 40 does produce a note, so the silence before came from the
  // sequence alone. No settle() follows: the notes have to reach the host without one.
  notifyer.on_pull_data(kSpeaker, 11, 40, 12, kCodec);
  notifyer.on_loss_packet(kSpeaker, 42, kCodec, 1);
  const auto played = events(ps::ETAudioEvent::kCode, ps::ETPlayedEvent::kSubCode);
  ASSERT_EQ(played.size(), 1U);
  EXPECT_EQ(played.front().values, (std::vector<uint32_t>{kSpeaker, 11, 40, 12, kCodec, framesPerPacket, 0}));
  const auto lost = events(ps::ETAudioEvent::kCode, ps::ETLostEvent::kSubCode);
  ASSERT_EQ(lost.size(), 1U);
  // The note does not keep the call's argument order: on_loss_packet takes the codec and then the
  // count, while the note carries the count 1 ahead of the codec.
  EXPECT_EQ(lost.front().values, (std::vector<uint32_t>{kSpeaker, 42, 1, kCodec, framesPerPacket, 0}));
  releaseVoxtra(kSid);
}

TEST_F(SessionObjectScenarioTest, PacketsThatDoNotReadOrDoNotConcernUsOnlyLog) {
  const test::LogCapture log;
  protocol::audiosdk::IVoxtra& channel = open();
  join(channel);
  // One byte where the acknowledgement parameters need four.
  inject(channel, ps::PVoiceAckParams::kUri, ps::PCanSpeak{});
  EXPECT_EQ(log.count("Unpack error, uri:  316,  - , 2"), 1U);

  ps::PIAmSpeaking2 speaking;
  speaking.uid = kUid + 1;
  speaking.pid = kPid + 1;
  speaking.firstSeq = 40;
  inject(channel, ps::PIAmSpeaking2::kUri, speaking);
  speaking.uid = kUid;  // the own announcement, from wherever, is ignored
  inject(channel, ps::PIAmSpeaking2::kUri, speaking);
  // Both announcements carry sub-channel 4901 against the channel's 4900. A count of 1 rather than
  // 2 shows that the own uid is dropped before the sub-channels are compared.
  EXPECT_EQ(log.count("onIAmSpeaking: sub-channel-id mismatch, speaker  4901, , mine , 4900"), 1U);

  // A peer ping is news for the host only when another user sent it.
  constexpr auto kPeerPingNews = static_cast<uint32_t>(ps::MediaLinkNews::kPeerPingV3);
  ps::PP2pPing3 ping;
  ping.pid = kPid;
  ping.uid = kUid;
  inject(channel, ps::PP2pPing3::kUri, ping);
  EXPECT_TRUE(events(ps::ETMediaLinkEvent::kCode, kPeerPingNews).empty());
  // Only the uid differs between the two pings, so the sender alone decides whether the host is
  // told.
  ping.uid = kUid + 1;
  inject(channel, ps::PP2pPing3::kUri, ping);
  EXPECT_EQ(events(ps::ETMediaLinkEvent::kCode, kPeerPingNews).size(), 1U);
  releaseVoxtra(kSid);
}

TEST_F(SessionObjectScenarioTest, ABroadcastPlaysForTheRolesItNamesAndItsNoticeIsThrottled) {
  constexpr uint32_t kCaster = 88;
  // Not opened through open(), because the engine has to be set before initVoxtra runs.
  protocol::audiosdk::IVoxtra& channel = *getVoxtra(kSid)->getVoxtra(kSid);
  rig::Engine engine(channel);
  channel.setAudioEngine(&engine);
  channel.initVoxtra(&m_host);
  join(channel);
  ps::VoiceChat voice;
  voice.codecType = 1;
  ps::PBroadcastVoice2 broadcast;
  broadcast.uid = kCaster;
  broadcast.pid = kPid;
  // The voice travels as a packed record inside the broadcast record, so it is packed here and the
  // whole is packed again by inject().
  broadcast.payload = voice.pack_to_string();
  broadcast.roleFlags = 0x04;  // for role 100 only, which the own user (role 0) has not
  inject(channel, ps::PBroadcastVoice2::kUri, broadcast);
  EXPECT_EQ(engine.playout(kCaster).packets, 0U);
  broadcast.roleFlags = 0x01;  // for everyone
  inject(channel, ps::PBroadcastVoice2::kUri, broadcast);
  inject(channel, ps::PBroadcastVoice2::kUri, broadcast);
  // The identical packet sent twice counts as two packets played, yet the host gets a single
  // notice: the throttle holds back the note, not the sound.
  EXPECT_EQ(engine.playout(kCaster).packets, 2U);
  const auto heard = events(ps::ETAudioEvent::kCode, ps::ETBroadcastHeardEvent::kSubCode);
  ASSERT_EQ(heard.size(), 1U);
  EXPECT_EQ(heard.front().values, std::vector<uint32_t>{kCaster});
  // Ten minutes on, the same caster is announced again.
  m_clock.advance(601'000);
  inject(channel, ps::PBroadcastVoice2::kUri, broadcast);
  // The clock has moved 601 seconds, just past ten minutes. The 2 is a running total: the first
  // notice plus the new one.
  EXPECT_EQ(events(ps::ETAudioEvent::kCode, ps::ETBroadcastHeardEvent::kSubCode).size(), 2U);
  // The engine is a local of this test, so the channel lets go of it before the release and before
  // it goes out of scope.
  channel.setAudioEngine(nullptr);
  releaseVoxtra(kSid);
}

TEST_F(SessionObjectScenarioTest, MediaParametersReachTheHostAndTheAssemblingGroupNeedsItsFrameCount) {
  using Key = ps::MediaParamKey;
  const auto record = [](std::initializer_list<std::pair<const Key, uint32_t>> pairs) {
    ps::PMediaParam params;
    // Assigning by key means that a key listed twice keeps its last value.
    for (const auto& [key, value] : pairs) params.params[static_cast<uint16_t>(key)] = value;
    return params;
  };
  // `lines` holds the texts a case must log, once each. Without the frame count the group is
  // passed over silently. In the second case the mode is missing too, but only the quality count
  // is reported, so that check ends the run; a missing mode and a missing threshold are both
  // reported, as the third case shows.
  const struct {
    const char* name;
    ps::PMediaParam params;
    std::vector<const char*> lines;
  } cases[] = {
      {"no frame count",
       record({{Key::kAssembleQualityFrameNum, 2}, {Key::kFrameTransMode, 1}, {Key::kCriticalFrameThreshold, 3}}),
       {}},
      {"no quality frames",
       record({{Key::kAssembleFrameNum, 4}, {Key::kCriticalFrameThreshold, 3}}),
       {"no SIT_ASSEMBLEQUALITYFRAMENUM"}},
      {"no mode and no threshold",
       record({{Key::kAssembleFrameNum, 4}, {Key::kAssembleQualityFrameNum, 2}}),
       {"no SIT_FRAMETRANSMODE found", "no SIT_CRITICALFRAMETHRESHOLD "}},
      {"all",
       record({{Key::kAssembleFrameNum, 4},
               {Key::kAssembleQualityFrameNum, 2},
               {Key::kFrameTransMode, 1},
               {Key::kCriticalFrameThreshold, 3}}),
       {"VoiceAssemblingParams from MediaParam"}},
  };
  auto& channel = static_cast<Voxtra&>(open());
  join(channel);
  for (const auto& c : cases) {
    // A fresh capture for each case keeps its line counts apart, whereas the host's notes go on
    // growing and need the `before` count.
    const test::LogCapture log;
    const size_t before = events(ps::ETMediaParamEvent::kCode).size();
    inject(channel, ps::PMediaParam::kUri, c.params);
    const auto told = events(ps::ETMediaParamEvent::kCode);
    ASSERT_EQ(told.size(), before + 1) << c.name;
    std::vector<uint32_t> pairs;
    // The host gets one flat list of key, value, key, value, in the order in which the params
    // container iterates, not the order written in the case.
    for (const auto& [key, value] : c.params.params) pairs.insert(pairs.end(), {key, value});
    EXPECT_EQ(told.back().values, pairs) << c.name;
    // Comparing the sum with the number of expected lines also catches a surplus complaint, which
    // the check line by line would miss.
    EXPECT_EQ(log.count("Insufficient parameter") + log.count("VoiceAssemblingParams from MediaParam"), c.lines.size())
        << c.name;
    for (const char* line : c.lines) EXPECT_EQ(log.with(line).size(), 1U) << c.name << ": " << line;
  }
  // The copy keeps only the transport styles that its readers know; the links get the value as it came.
  inject(channel, ps::PMediaParam::kUri, record({{Key::kMediaTransStyle, 7}}));
  // 7 is sent before 2, so that the 0 read here shows the value was refused and not stored.
  EXPECT_EQ(channel.getDataCenter()->getMediaTransType(), 0U);
  inject(channel, ps::PMediaParam::kUri, record({{Key::kMediaTransStyle, 2}}));
  EXPECT_EQ(channel.getDataCenter()->getMediaTransType(), 2U);
  releaseVoxtra(kSid);
}

// Holds the channel's handler of a change of the logged-in user, which the host tells on its own thread, and notes
// whether the handler went on to read the user's tables after they were let go.
class HeldUserChange final : public ILogSink {
 public:
  HeldUserChange() { SetLogSink(this); }
  // Leaves no sink at all instead of restoring an earlier one, so this must not overlap with
  // another sink. A copy would remove the sink when it died, hence no copying.
  ~HeldUserChange() { SetLogSink(nullptr); }
  HeldUserChange(const HeldUserChange&) = delete;
  HeldUserChange& operator=(const HeldUserChange&) = delete;

  // Lets lines of any level through, since the texts that write() looks for must arrive whatever
  // level they are logged at.
  bool isEnabled(uint16_t /*level*/) override { return true; }
  void write(const LogLine& line) override {
    std::unique_lock lock(m_lock);
    // write() runs on the thread that logs, so waiting here stops the handler in its middle. The
    // wait gives up the lock meanwhile, so the releasing thread can log and waitUntilHeld() can
    // look. When the release waits as it must, no destructor line comes and the full 300 ms pass.
    if (line.text.find(u"AudioDataCenter::onUInfoChanged.") != std::u16string_view::npos) {
      m_held = true;
      m_changed.notify_all();
      // Long enough for a release that does not wait for the handler to let the tables go.
      m_changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return m_released; });
    } else if (line.text.find(u"Voxtra::~Voxtra exit.") != std::u16string_view::npos) {
      // Wakes the held handler at once, so that it goes on to read after the channel is gone and
      // the mistake shows up in the log.
      m_released = true;
      m_changed.notify_all();
    } else if (line.text.find(u"m_pLoginUInfo==NULL") != std::u16string_view::npos) {
      m_readClosedTables = true;
    }
  }

  /// False when the channel's handler has not been heard within a bound far past any run's.
  bool waitUntilHeld() {
    std::unique_lock lock(m_lock);
    // The predicate is tested before sleeping, so a handler that was held before this call is
    // still noticed.
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_held; });
  }
  bool readClosedTables() const {
    const std::lock_guard lock(m_lock);
    return m_readClosedTables;
  }

 private:
  mutable std::mutex m_lock;  // Guards the flags, which the host's two threads share.
  std::condition_variable m_changed;
  bool m_held = false, m_released = false, m_readClosedTables = false;
};

TEST_F(SessionObjectScenarioTest, AReleaseWaitsForTheUserChangeThatTheHostTellsOnAnotherThread) {
  protocol::audiosdk::IVoxtra& channel = open();
  join(channel);
  // Installed after the join, so only a change logged from here on can be held.
  HeldUserChange log;
  std::thread host([&] {
    const comptr<Data::IFieldSetData> user = Data::queryDatabase(kUid)->getFieldSet(fieldnames::tblLoginUInfo);
    user->beginUpdate();
    user->setU32(fieldnames::dwIspType, 3);
    user->endUpdate();
  });
  if (!log.waitUntilHeld()) {
    // FAIL() returns from the test, and destroying a thread that is still joinable would end the
    // process; TearDown() then releases the channel.
    host.join();
    FAIL() << "the channel never handled the change of the user that the host made";
  }
  // The handler is still held in write() at this point. Joining the host's thread first would let
  // the handler finish before the release, and the two would never overlap.
  releaseVoxtra(kSid);
  host.join();
  EXPECT_FALSE(log.readClosedTables());
}

/// Notes each jitter-length change that the statistics hear, and whether it came while the host was still inside its
/// call.
struct JitterChangeProbe : sigslot::has_slots {
  void onAdjust(const AudioEventMessage_JitterBufferAdjust& message) {
    heard.push_back(message);
    if (inHostCall) ++duringHostCall;
  }

  // Plain fields without a lock are enough because the probe is disconnected before the test
  // starts its second thread.
  bool inHostCall = false;
  int duringHostCall = 0;
  std::vector<AudioEventMessage_JitterBufferAdjust> heard;
};

// The host tells a sub-channel change on a thread of its own, while the task thread keeps the detail report, which
// gathers the jitter-length changes and sends and clears them every minute: the change reaches the report there.
TEST_F(SessionObjectScenarioTest, ASubChannelChangeReachesTheStatisticsOnTheTaskThread) {
  auto& channel = static_cast<Voxtra&>(open());
  join(channel);
  ps::PMediaParam upload;
  upload.params[static_cast<uint16_t>(ps::MediaParamKey::kStatUploadLevel)] = 1;
  inject(channel, ps::PMediaParam::kUri, upload);
  JitterChangeProbe probe;
  channel.getEventSignals()->connect(&probe, &JitterChangeProbe::onAdjust);

  ps::SessionEventSubChannel move;
  move.sid = kSid;
  move.oldPid = kPid;
  move.newPid = kPid + 1;
  // The flag is up only during the host's call: a message raised directly inside it is counted,
  // one that was queued arrives in settle() with the flag down.
  probe.inHostCall = true;
  channel.onSessionEvent(&move);
  probe.inHostCall = false;
  m_clock.settle();
  EXPECT_EQ(probe.duringHostCall, 0);
  // Needed beside the zero above, which would also hold if the change had been lost altogether.
  ASSERT_EQ(probe.heard.size(), 1U);
  EXPECT_EQ(probe.heard[0].appliedLen, -1);
  EXPECT_FALSE(probe.heard[0].startedSpeaking);
  channel.getEventSignals()->disconnect(&probe);

  // Minutes pass on the task thread while the host moves the user back and forth.
  std::atomic<bool> passed{false};
  std::thread taskThread([&] {
    // Tasks run on whichever thread moves the clock, so this thread plays the task thread. 6000
    // steps of 50 ms make 300 seconds, enough for several of the reports sent every minute.
    for (int step = 0; step < 6000; ++step) m_clock.advance(50);
    passed = true;
  });
  while (!passed) {
    // The first move left the user in 4901, so the swap comes first: 4901 to 4900, then back, with
    // oldPid naming the sub-channel the user is in.
    std::swap(move.oldPid, move.newPid);
    channel.onSessionEvent(&move);
  }
  // The thread runs the channel's tasks, so it has to end before the channel is released.
  taskThread.join();
  releaseVoxtra(kSid);
}

TEST_F(SessionObjectScenarioTest, VoiceChatIsOnlyCountedAndVoiceStopsWhileNotAllowed) {
  protocol::audiosdk::IVoxtra& channel = open();
  join(channel);
  EXPECT_EQ(channel.sendVoiceChat("voice", 1, 7), 0);
  ps::SessionEventCanSendVoice forbid;
  forbid.canSend = 0;
  channel.onSessionEvent(&forbid);
  // 0 is also what sendVoiceChat returned while voice was allowed, so a caller cannot read the
  // permission from the result.
  EXPECT_EQ(channel.sendVoice(0, "frame", 1, 0, 0, 0), 0);
  EXPECT_EQ(channel.sendVoiceChat("voice", 1, 8), 0);
  releaseVoxtra(kSid);
}

TEST_F(SessionObjectScenarioTest, AReportThatCannotBePackedIsLoggedAndTheNextGoesOut) {
  struct Report final : tav::Marshallable {
    bool packs = true;
    void marshal(tav::Pack& pack) const override {
      // Throws before anything is pushed, and sendToHost has to catch it: an exception that got
      // out would fail the test.
      if (!packs) throw tav::PackError("text too long");
      pack.push_uint32(7);
    }
    void unmarshal(const tav::Unpack& /*unpack*/) override {}
  };
  const test::LogCapture log;
  auto& channel = static_cast<Voxtra&>(open());
  join(channel);
  // Requests still queued by the join must go out before the count is taken, or they would be
  // mistaken for the report.
  m_clock.settle();
  const size_t before = m_host.requests().size();
  Report report;
  report.packs = false;
  channel.getAudioHandler()->sendToHost(kReportUri, report);
  EXPECT_EQ(m_host.requests().size(), before);
  EXPECT_EQ(log.count("could not pack record of uri"), 1U);
  report.packs = true;
  channel.getAudioHandler()->sendToHost(kReportUri, report);
  EXPECT_EQ(m_host.requests().size(), before + 1);
  releaseVoxtra(kSid);
}

TEST_F(SessionObjectScenarioTest, ManagerAndChannelLogTheirTextsAsTheyStand) {
  const test::LogCapture log;
  protocol::audiosdk::IVoxtra& channel = open();
  protocol::audiosdk::IVoxtraMgr* manager = getVoxtra(kSid);
  manager->getVoxtraCount();
  // canSend keeps its default, which the expected text "can send voice: 1" depends on.
  ps::SessionEventCanSendVoice allow;
  channel.onSessionEvent(&allow);
  channel.rebind(kSid + 1, kSid);
  // rebind moved the channel from 4700 to 4701, so it has to be released under the new id. Its
  // destructor still logs 4700, its own sid.
  releaseVoxtra(kSid + 1);

  // The texts are matched as they are logged, including doubled spaces and odd spellings, so do
  // not tidy them here alone.
  EXPECT_TRUE(log.has(u"[audiosdk] VoxtraMgr::getInstance, enter. sid =  4700"));
  EXPECT_TRUE(log.has(u"[audiosdk] VoxtraMgr::addModlue exit, session already exist, sid= 4700"));
  EXPECT_TRUE(log.has(u"[audiosdk] VoxtraMgr::getVoxtraCount, count =  1"));
  EXPECT_TRUE(log.has(u"[audiosdk] $$Set can send voice: 1"));
  EXPECT_TRUE(log.has(u"[audiosdk] VoxtraMgr::rebind enter, sid =  4701,  asid = , 4700"));
  EXPECT_TRUE(log.has(u"[audiosdk] Voxtra::~Voxtra enter, sid= 4700"));
  EXPECT_TRUE(log.has(u"[audiosdk] CAudioJitterBuffer::clearJitters4Sid, sid =  4700"));
  EXPECT_TRUE(log.has(u"[audiosdk] VoxtraMgr::release, exit."));
}

TEST_F(SessionObjectScenarioTest, NoSecretReachesTheLogInAChannelsLife) {
  // Declared before open(), so that opening, joining and closing are all covered, and kept past
  // the release for tasks that run late.
  const test::LogCapture log;
  protocol::audiosdk::IVoxtra& channel = open();
  join(channel);
  m_clock.advance(15000);
  ps::SessionEventClose close;
  channel.onSessionEvent(&close);
  releaseVoxtra(kSid);
  m_clock.advance(15000);
  // Keep this list in step with the secrets given to the fixture's constructor; one missing here
  // would go unchecked.
  for (const std::u16string_view secret :
       {u"stored-password", u"stored-cookie", u"stored-ticket", u"joined-cookie", u"joined-password"}) {
    EXPECT_FALSE(log.mentions(secret)) << std::string(secret.begin(), secret.end());
  }
}

}  // namespace
