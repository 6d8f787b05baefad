/*
 * Runs whole voice-channel calls between a speaker and a listener whose proxies, network, hosts,
 * engines and clock are all simulated, and checks what comes out at each end. A scenario starts
 * the call, pushes input into a channel as session events, host requests, proxy messages or spoken
 * frames, and then moves the shared clock on. Queued tasks, timers and datagrams make progress
 * only with that clock, so results are read after it has advanced. They are read from the packets
 * that reached the proxies, the notes that a host kept, the engine's playout counters and the
 * channel's property blocks. Hosts and proxies gather their records over the whole call, so
 * scenarios with several stages compare counts or filter by user.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/CodecFraming.h"
#include "audiosdk/ETSessEvent.h"
#include "audiosdk/HostRequest.h"
#include "audiosdk/PropertyBlocks.h"
#include "platform/qvbase/Databases.h"
#include "platform/tamrin/ProtoA2U.h"
#include "protocol/PingRecords.h"
#include "protocol/Voice.h"
#include "tests/support/CallRig.h"
#include "tests/support/LogCapture.h"

namespace calltest {
namespace {

// Copies the matching notes in their original order, so the result stays valid while the host goes
// on recording. A sub of 0 is matched like any other value and is no wildcard: notes with the same
// code and another sub are left out.
std::vector<rig::HostNote> notes(const std::vector<rig::HostNote>& all, uint32_t code, uint32_t sub = 0) {
  std::vector<rig::HostNote> found;
  std::copy_if(all.begin(), all.end(), std::back_inserter(found),
               [&](const rig::HostNote& note) { return note.code == code && note.sub == sub; });
  return found;
}

// The text field of a chat packet holds a record that is itself packed. Reading a sent text back
// therefore takes two steps: unpack the chat packet, then unpack its text as a TextChat.
std::string packedText(std::u16string_view text) {
  ps::TextChat chat;
  chat.text = text;
  return chat.pack_to_string();
}

// R cannot be deduced from the argument, so the caller names it, and it must be
// default-constructible because the unpacking fills an existing record.
template <class R>
R unpacked(std::string_view body) {
  R record;
  ProtoHelper::unpack(body, record);
  return record;
}

// Adds to the call rig the ways in which a scenario reaches into one client's channel, and the
// readers for what the proxies received. The senders act on the client that they are given, so the
// same event or request can go to either side of the call.
class SessionCall : public CallRig {
 protected:
  /// What reached any proxy under `uri`, in arrival order per proxy.
  std::vector<rig::ProxyArrival> arrivals(uint32_t uri) const {
    std::vector<rig::ProxyArrival> found;
    for (const auto& proxy : proxies) {
      // The result holds the first proxy's arrivals, then the next one's, so its order across
      // proxies is not the order in time. Moving the elements out relies on received() handing
      // over a copy: were it the proxy's own list, a second call for the same URI could find
      // emptied bodies.
      for (rig::ProxyArrival& arrival : proxy->received()) {
        if (arrival.uri == uri) found.push_back(std::move(arrival));
      }
    }
    return found;
  }

  /// How often each of the speaker's plain voice packets reached a proxy, by seq.
  std::map<uint32_t, uint32_t> speakerSendsBySeq() const {
    // Sums over the proxies, so one packet sent to two of them counts as 2, just like one sent
    // twice to the same proxy. Only the plain upward form is looked at; voice in the split or
    // compact form does not show here.
    std::map<uint32_t, uint32_t> sends;
    for (const rig::ProxyArrival& arrival : arrivals(ps::PChatVoice::kUriUp)) {
      if (arrival.uid == kSpeakerUid) ++sends[unpacked<ps::PChatVoice>(arrival.body).seq];
    }
    return sends;
  }

  // The channel gets the address of an object that is often a temporary of the caller, so the
  // pointer holds only until this call returns.
  static void event(Client& client, const ps::SessionEvent& event) { client.channel->onSessionEvent(&event); }
  static void request(Client& client, const ps::HostRequest& request) { client.channel->handleRequest(&request); }

  /// Hands `client` a packet as its host received it.
  static void inject(Client& client, std::string packet) {
    ps::HostRequestInjectPacket inject;
    inject.packet = std::move(packet);
    request(client, inject);
  }
  // Unlike inject, this moves the clock on by 200 ms, so the text has had time to pass through the
  // proxy to the other client when the caller looks for it.
  void sendText(Client& client, std::u16string_view text) {
    ps::HostRequestSendText send;
    send.text = packedText(text);
    request(client, send);
    clock.advance(200);
  }

  // Block::kId chooses the block and Block is also the type cast to, so the two must belong
  // together; nothing checks the cast. The pointer starts as null, which is what the caller gets
  // if the channel sets none. The block stays the channel's and is filled anew at the same address
  // by the next query, so a caller that wants to keep old values must copy it.
  template <class Block>
  static Block* property(Client& client) {
    void* block = nullptr;
    client.channel->getProperty(Block::kId, &block);
    return static_cast<Block*>(block);
  }
};

// Release mid-login: the links are on their way or waiting for an answer, and their tasks and timers stay queued on
// the host's task thread, which runs on after the release.

class ReleaseMidLogin : public SessionCall, public ::testing::WithParamInterface<uint32_t> {};

// The parameter is how many milliseconds the login may run before both channels are released. What
// is tested is mostly that the minute afterwards passes without any late task or timer reaching a
// released channel.
TEST_P(ReleaseMidLogin, LeavesNothingThatTouchesTheChannel) {
  start({}, 0);
  // Has to be set before the clock moves: a login that was answered in the meantime would leave
  // nothing half done to release.
  for (const auto& proxy : proxies) proxy->faults().stallLogins = true;
  clock.advance(GetParam());
  release(*speaker);
  release(*listener);
  clock.advance(60000);
  // Only the 600 ms case gets here. It shows that the proxies had really accepted links by then,
  // so that the release came while logins were waiting. For 0, 1 and 40 ms no link need have been
  // accepted yet.
  if (GetParam() > 100) {
    uint32_t accepted = 0;
    for (const auto& proxy : proxies) accepted += proxy->acceptedCount();
    EXPECT_GT(accepted, 0U);
  }
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, ReleaseMidLogin, ::testing::Values(0U, 1U, 40U, 600U));

TEST_F(SessionCall, ReleaseMidVoiceWithTasksQueuedLeavesTheTaskThreadHarmless) {
  start();
  talk(100);
  // Voice, a peer ping, a broadcast and injected packets still queued on both task threads.
  for (int frame = 0; frame < 12; ++frame) speaker->engine->speak(kCodec, kFrameSize);
  event(*speaker, ps::SessionEventPeerPing{});
  speaker->channel->broadcastVoiceChat("broadcast", 1, u"77", 1, 1);
  ps::PChatText text;
  text.uid = kSpeakerUid;
  text.pid = kPid;
  text.text = packedText(u"queued");
  inject(*listener, ProtoHelper::ProtoToString(ps::PChatText::kUri, text));
  inject(*listener, ProtoHelper::ProtoToString(ps::PChatText2::kUri, ps::PChatText2{}));
  // The clock has not moved since the frames, the ping, the broadcast and the injected packets
  // were queued, so all that is still pending on a task thread is run by the 60 seconds that
  // follow the releases. Advancing the clock before this would empty the queues and test nothing.
  release(*listener);
  release(*speaker);
  clock.advance(60000);
  // The first injected text is a well-formed one with a good result, so a live channel could raise
  // it. After the release it must not reach the host, which outlives its channel here.
  EXPECT_TRUE(notes(listener->host.events(), ps::ETAudioEvent::kCode, ps::ETChatTextEvent::kSubCode).empty());
}

// Session events on a live channel.

TEST_F(SessionCall, CanSendVoiceStopsAndResumesTheOwnVoice) {
  start();
  talk(48);
  ps::SessionEventCanSendVoice forbid;
  forbid.canSend = 0;
  event(*speaker, forbid);
  // While voice is forbidden, the direct calls report 0 as well, so both ways of sending are
  // closed: these calls and the engine's frames in the next talk.
  EXPECT_EQ(speaker->channel->sendVoice(0, "frame", kCodec, 0, 0, 0), 0);
  EXPECT_EQ(speaker->channel->sendVoiceChat("voice", 1, 1), 0);
  talk(48);
  listen(1000);
  // Still the 48 frames of the first talk; the 48 spoken while forbidden were not sent.
  EXPECT_EQ(heard().played, 48U);
  // A default-built event permits sending, so only the forbidding one has to set its field. The
  // final count is 48 + 48 = 96 and not 144, which shows that the frames spoken in between were
  // dropped and not kept for later.
  event(*speaker, ps::SessionEventCanSendVoice{});
  talk(48);
  listen(1000);
  EXPECT_EQ(heard().played, 96U);
  EXPECT_EQ(heard().corrupt, 0U);
}

TEST_F(SessionCall, TheSpeakersStopNoticeReachesTheListenersEngineAndHost) {
  start();
  talk(20);
  listen(200);
  // Rules out that the pause after the talk counts as a stop by itself; the stops seen later come
  // from the notice alone.
  EXPECT_EQ(heard().stops, 0U);
  speaker->channel->stopVoice(true);
  listen(200);
  // The notice goes out three times, and each copy that arrives tells the engine and the host.
  const auto stopped = notes(listener->host.events(), ps::ETAudioEvent::kCode, ps::ETVoiceStoppedEvent::kSubCode);
  EXPECT_EQ(heard().stops, 3U);
  ASSERT_EQ(stopped.size(), 3U);
  for (const rig::HostNote& note : stopped) EXPECT_EQ(note.values, std::vector<uint32_t>{kSpeakerUid});
  // The notice cuts nothing off: all 20 frames spoken before it are played.
  EXPECT_EQ(heard().played, 20U);
}

TEST_F(SessionCall, AStopNoticeEndsTheTalkSoThatTheNextOneAsksForNothingBeforeIt) {
  // The listener's proxy hands it a speaker's packets 2 and 4 and then 8: 6 is asked for again, unless the
  // speaker's stop notice came between, after which 8 begins a new talk.
  start();
  const auto handToListener = [&](uint32_t uri, const tav::Marshallable& record) {
    const std::string packet = ProtoHelper::ProtoToString(uri, record);
    for (const auto& proxy : proxies) {
      proxy->forEachClient([&](rig::ProxyClient& client) {
        // The listener can have a link to more than one proxy. Sending only on its master link
        // hands it the packet once and not once for each link.
        if (client.uid == kListenerUid && client.master) client.send(packet);
      });
    }
    // Lets each packet arrive before the next is handed over, so the listener sees 2, 4, perhaps
    // the stop, and 8 in just that order.
    clock.advance(20);
  };
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "talking on");
    // The second round plays another speaker, so that the gap and the request left over from the
    // first round cannot affect it. It also lets the notes, which pile up over both rounds, be
    // told apart by uid.
    const uint32_t uid = stopped ? kSpeakerUid + 1 : kSpeakerUid;
    const auto voice = [&](uint32_t seq) {
      ps::VoiceChat chat;
      chat.codecType = kCodec;
      chat.data = std::string("frame");
      ps::PChatVoice record;
      record.seq = seq;
      record.uid = uid;
      record.pid = kPid;
      // The payload field holds the packed chat without a signal header, so the header that
      // ProtoToString puts in front is cut off. The URI of 0 goes with it and does not matter.
      record.payload = ProtoHelper::ProtoToString(0, chat).substr(framing::kSignalHeaderSize);
      handToListener(ps::PChatVoice::kUriDown, record);
    };
    voice(2);
    voice(4);
    if (stopped) {
      ps::PStopVoice stop;
      stop.uid = uid;
      stop.pid = kPid;
      handToListener(ps::PStopVoice::kUri, stop);
    }
    // Packet numbers go up in steps of two, so 8 after 4 leaves exactly one packet missing, number
    // 6. That gives one request when the talk went on, and none when the stop made 8 the start of
    // a new talk.
    voice(8);
    std::vector<rig::HostNote> asked;
    for (const rig::HostNote& note :
         notes(listener->host.events(), ps::ETAudioEvent::kCode, ps::ETResendAskedEvent::kSubCode)) {
      if (note.values == std::vector<uint32_t>{uid}) asked.push_back(note);
    }
    EXPECT_EQ(asked.size(), stopped ? 0U : 1U);
  }
}

TEST_F(SessionCall, UnderBatchedResendsThePacketsThatTheProxyHasGoOnlyOnce) {
  // The server's resend parameters put the speaker's queue in the timed mode with one send per packet, and the
  // proxy's selective acks take each packet out of it before its time for another comes.
  ChannelSettings settings;
  // With this strategy the voice goes up in the plain form that speakerSendsBySeq counts.
  settings.strategy = Strategy::kTraditional;
  settings.multiResend = true;
  start(settings);
  talk(80);
  listen(1000);
  const std::map<uint32_t, uint32_t> copies = speakerSendsBySeq();
  // 80 frames at four to a packet make 20 packets. Checking the number of entries first also keeps
  // the loop below from passing on an empty map.
  EXPECT_EQ(copies.size(), 20U);
  for (const auto& [seq, count] : copies) EXPECT_EQ(count, 1U) << "seq " << seq;
  EXPECT_EQ(heard().played, 80U);
}

// Every copy of one packet on its way down to the listener vanishes for 130 ms: the packet itself and what the proxy
// resends at once for the NAK that the next packet brings. The engine still wants the packet, or the frames that it
// held, so the listener's next batched rounds ask for it again, and that copy plays.
struct LostPacketCase {
  // Becomes the suffix of the test's name, so it may hold only letters and digits, and it must
  // differ between cases.
  const char* name;
  Strategy strategy;
  uint32_t downUri;  ///< The form in which the proxy relays the speaker's packets.
  // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
  // struct's raw bytes.
  friend void PrintTo(const LostPacketCase& lost, std::ostream* out) { *out << lost.name; }
};

class BatchedResendCall : public SessionCall, public ::testing::WithParamInterface<LostPacketCase> {};

TEST_P(BatchedResendCall, APacketLostWithItsFirstResendsIsAskedForAgainAndPlays) {
  ChannelSettings settings;
  settings.strategy = GetParam().strategy;
  settings.multiResend = true;
  start(settings);
  constexpr uint32_t kLostNumber = 5, kLossMs = 130;
  // State of the loss rule. In firstSeq and until, 0 means not set yet: no voice packet has been
  // seen, or the chosen packet has not come for the first time.
  struct Loss {
    std::mutex mutex;  // the rule runs on the senders' threads
    uint32_t firstSeq = 0, lostSeq = 0, lost = 0, passed = 0;
    uint64_t until = 0;
  };
  // Shared with the rule: a sender may still hold a copy of it after the rule is taken away.
  const auto shared = std::make_shared<Loss>();
  // The rule is asked about every datagram in either direction. An empty optional drops the
  // datagram and a value of 0 lets it through, so everything that is not the chosen packet in the
  // tested form must return 0.
  network.setDatagramRule([shared, uri = GetParam().downUri, &clock = clock](os::Endpoint /*from*/, os::Endpoint /*to*/,
                                                                             std::string_view bytes) {
    Loss& loss = *shared;
    uint32_t seq = 0;
    // The size check keeps the copy below from reading past the end of a short datagram.
    if (framing::signalUri(bytes) != uri || bytes.size() < framing::kSignalHeaderSize + sizeof seq) {
      return std::optional<uint32_t>{0};
    }
    // Both tested forms begin their body with the packet number, directly after the signal header.
    // The bytes need not be aligned for a uint32_t, so they are copied and not read through a cast
    // pointer.
    std::memcpy(&seq, bytes.data() + framing::kSignalHeaderSize, sizeof seq);
    const std::lock_guard guard(loss.mutex);
    // The packet to lose is chosen relative to the first one seen, because the starting number is
    // not fixed. If the first is 2, the lost one is 2 + 2 * 5 = 12, with packets on both sides of
    // it that make the gap visible.
    if (loss.firstSeq == 0) {
      loss.firstSeq = seq;
      loss.lostSeq = seq + 2 * kLostNumber;
    }
    if (seq != loss.lostSeq) return std::optional<uint32_t>{0};
    // The loss window opens with the first copy of the chosen packet and not with the talk. If
    // that copy comes at 1000 ms, copies are dropped up to 1129 ms and pass from 1130 ms on.
    if (loss.until == 0) loss.until = clock.elapsedMs() + kLossMs;
    if (clock.elapsedMs() < loss.until) {
      ++loss.lost;
      return std::optional<uint32_t>{};
    }
    ++loss.passed;
    return std::optional<uint32_t>{0};
  });
  talk(80);
  listen(1000);
  network.setDatagramRule(nullptr);

  uint32_t lostSeq = 0, lost = 0, passed = 0;
  {
    // A sender may still be inside its copy of the rule, so the counters are read under the lock
    // even though the rule has been taken away.
    const std::lock_guard guard(shared->mutex);
    lostSeq = shared->lostSeq;
    lost = shared->lost;
    passed = shared->passed;
  }
  EXPECT_GE(lost, 3U) << "the packet and the proxy's answers to the first NAK";
  EXPECT_GE(passed, 1U);
  bool askedInARound = false;
  for (const rig::ProxyArrival& arrival : arrivals(ps::PVoiceNak::kUri)) {
    const auto nak = unpacked<ps::PVoiceNak>(arrival.body);
    const auto entry = nak.users.find(kSpeakerUid);
    // Only the listener's requests about this speaker count, and entries whose lastSeq is
    // 0xFFFFFFFF are not taken as part of a round. Without this filter, the immediate request for
    // the gap could satisfy the check by itself.
    if (arrival.uid != kListenerUid || entry == nak.users.end() || entry->second.lastSeq == 0xFFFFFFFF) continue;
    for (const ps::SeqSegment& segment : entry->second.segments) {
      // Segments include both ends: for a lost packet 12, a segment from 10 to 14 matches and so
      // does one from 12 to 12.
      askedInARound = askedInARound || (segment.first <= lostSeq && lostSeq <= segment.last);
    }
  }
  EXPECT_TRUE(askedInARound);
  const rig::SpeakerPlayout playout = heard();
  // Every frame of the 80 is played, including those of the lost packet, so the late copy came in
  // time for playout.
  EXPECT_EQ(playout.played, 80U);
  EXPECT_EQ(playout.corrupt, 0U);
  EXPECT_EQ(playout.lost, 0U);
}

// Each case pairs a strategy with the form that the proxy relays under it. With a form that does
// not fit the strategy, the rule would match no datagram and the check on the number of lost
// copies would fail.
INSTANTIATE_TEST_SUITE_P(EachForm, BatchedResendCall,
                         ::testing::Values(LostPacketCase{"Whole", Strategy::kTraditional, ps::PChatVoice::kUriDown},
                                           LostPacketCase{"Split", Strategy::kContinuous,
                                                          ps::PChatQualityVoiceExRes::kUri}),
                         [](const ::testing::TestParamInfo<LostPacketCase>& param) { return param.param.name; });

TEST_F(SessionCall, WithVoiceAcksOnEachPacketThatTheProxyAcknowledgesGoesOnce) {
  // The server turns acknowledgements on for round trips up to 300 ms; the speaker answers with its flag, and the
  // proxy then acknowledges every packet, each before the copy that would follow it.
  rig::MemoryNetwork::Path slow;
  // Set before the call starts, so the links use it from the beginning. At 5 ms each way a round
  // trip takes about 10 ms, well below the threshold of 300 that turns acknowledgements on.
  slow.delayMs = 5;
  network.setDefaultPath(slow);
  ChannelSettings settings;
  settings.strategy = Strategy::kTraditional;
  start(settings);
  ps::PVoiceAckParams params;
  params.flag = ps::PVoiceAckParams::kAckOn;
  params.rttThreshold = 300;
  deliver(*speaker, ps::PVoiceAckParams::kUri, params);
  clock.advance(100);
  const auto replies = arrivals(ps::PVoiceAckParamsRes::kUri);
  // One reply in all, although the speaker has links to more than one proxy. This has to be an
  // assertion that stops the test, since front() on an empty list is undefined.
  ASSERT_EQ(replies.size(), 1U);
  const auto reply = unpacked<ps::PVoiceAckParamsRes>(replies.front().body);
  EXPECT_EQ(reply.uid, kSpeakerUid);
  EXPECT_EQ(reply.flag, ps::PVoiceAckParams::kAckOn);

  talk(80);
  listen(1000);
  const std::map<uint32_t, uint32_t> copies = speakerSendsBySeq();
  EXPECT_EQ(copies.size(), 20U);
  for (const auto& [seq, count] : copies) EXPECT_EQ(count, 1U) << "seq " << seq;
}

TEST_F(SessionCall, EachDownLinkFormOfAWholePacketReachesTheEngine) {
  // The relayed voice, its quality form with the server's extra word, and a set that carries one of each: three
  // speakers, one frame to a packet, handed to the listener by its proxy.
  start();
  const auto payload = [](uint32_t uid, uint32_t frame) {
    // The bytes follow from the uid and the frame number, which lets the engine tell a frame that
    // arrived whole from a corrupt one.
    const std::string data = rig::frameBytes(uid, frame, kFrameSize);
    std::string header(codec::frameHeaderLen(kCodec, false), '\0');
    // The buffer was sized by frameHeaderLen with the same codec and the same flag. The two calls
    // must keep agreeing, because the header is written into a span of fixed length.
    EXPECT_TRUE(codec::writeFrameHeader(std::span(reinterpret_cast<uint8_t*>(header.data()), header.size()), kCodec,
                                        static_cast<uint32_t>(data.size()), false));
    ps::VoiceChat chat;
    chat.codecType = kCodec;
    chat.data = header + data;
    return ProtoHelper::ProtoToString(0, chat).substr(framing::kSignalHeaderSize);
  };
  const auto plain = [&](uint32_t uid, uint32_t seq) {
    ps::PChatVoice voice;
    voice.seq = seq;
    voice.uid = uid;
    voice.pid = kPid;
    // With one frame to a packet and numbers that rise by two, half the number is the frame:
    // packet 2 carries frame 1 and packet 4 carries frame 2.
    voice.payload = payload(uid, seq / 2);
    return ProtoHelper::ProtoToString(ps::PChatVoice::kUriDown, voice);
  };
  const auto quality = [&](uint32_t uid, uint32_t seq) {
    ps::PChatQualityVoiceRes voice;
    voice.seq = seq;
    voice.uid = uid;
    voice.pid = kPid;
    voice.payload = payload(uid, seq / 2);
    voice.extra = 7;
    return ProtoHelper::ProtoToString(ps::PChatQualityVoiceRes::kUri, voice);
  };
  constexpr uint32_t kPlainUid = 92001, kQualityUid = 92002, kSetUid = 92003;
  ps::PVoicePacketSet set;
  // The set holds complete packets, each with its own signal header and URI, so the listener can
  // treat every one as if it had come alone.
  set.packets = {plain(kSetUid, 2), quality(kSetUid, 4)};
  for (const std::string& packet :
       {plain(kPlainUid, 2), quality(kQualityUid, 2), ProtoHelper::ProtoToString(ps::PVoicePacketSet::kUri, set)}) {
    for (const auto& proxy : proxies) {
      proxy->forEachClient([&](rig::ProxyClient& client) {
        if (client.uid == kListenerUid && client.master) client.send(packet);
      });
    }
  }
  clock.advance(20);
  // A uid of its own for each form keeps the playout counters apart, so a form that fails shows
  // under its own user. As each packet holds one frame, the packets received and the frames played
  // must be equal.
  for (const auto& [uid, packets] : {std::pair{kPlainUid, 1U}, {kQualityUid, 1U}, {kSetUid, 2U}}) {
    SCOPED_TRACE(testing::Message() << "uid " << uid);
    const rig::SpeakerPlayout playout = listener->engine->playout(uid);
    EXPECT_EQ(playout.packets, packets);
    EXPECT_EQ(playout.played, packets);
    EXPECT_EQ(playout.corrupt, 0U);
  }
}

TEST_F(SessionCall, WithShortFrameHeadersTheVoiceTravelsCompactAndPlaysWhole) {
  // The server's short-header setting makes the speaker send its split packets in the compact form, which the proxy
  // relays with the speaker's uid put in, and which the listener reads back into the same frames.
  start();
  ps::PMediaParam media;
  media.params[static_cast<uint16_t>(ps::MediaParamKey::kShortFrameHeader)] = 1;
  for (Client* client : {speaker.get(), listener.get()}) deliver(*client, ps::PMediaParam::kUri, media);
  clock.advance(100);
  talk(200);
  listen(1000);
  expectEveryFrame(heard(), 200);
  // 200 frames at four to a packet make 50 packets; copies may bring more, hence a lower bound.
  EXPECT_GE(arrivals(framing::kAudioUriUp).size(), 50U);
  // Nothing went up in the ordinary split form, so the compact form replaced it and was not sent
  // beside it.
  EXPECT_TRUE(arrivals(ps::PChatVoice::kUriUpEx).empty());
}

TEST_F(SessionCall, ALongTalkIsAnnouncedThroughTheHostOnlyWhenTheServerLetsTheUserSpeak) {
  // Twelve seconds of talk, more than 70 packets in the first ten: announced once the server's permission came.
  for (const bool canSpeak : {false, true}) {
    SCOPED_TRACE(canSpeak ? "may speak" : "not told");
    // Both rounds run in one call: the first starts it without permission, the second adds the
    // permission to the running call. The order false, true is therefore needed, as start() runs
    // only in the first.
    if (canSpeak) {
      ps::PCanSpeak permission;
      permission.canSpeak = true;
      deliver(*speaker, ps::PCanSpeak::kUri, permission);
    } else {
      start();
    }
    // The host's list still holds the first round's requests, so only those from this index on
    // belong to the current round.
    const size_t before = notes(speaker->host.requests(), ps::SessRequestSendTo::kCode).size();
    talk(600);
    // Ends the talk, so that the second round's twelve seconds (600 frames of 20 ms) count as a
    // new talk and not as the rest of the first.
    speaker->channel->stopVoice(true);
    listen(200);
    std::vector<ps::PIAmSpeaking2> announced;
    const auto requests = notes(speaker->host.requests(), ps::SessRequestSendTo::kCode);
    // The host carries other packets under the same request code, so the announcement is picked
    // out by its URI.
    for (size_t i = before; i < requests.size(); ++i) {
      if (requests[i].uri == ps::PIAmSpeaking2::kUri)
        announced.push_back(unpacked<ps::PIAmSpeaking2>(requests[i].bytes));
    }
    ASSERT_EQ(announced.size(), canSpeak ? 1U : 0U);
    if (canSpeak) {
      EXPECT_EQ(announced.front().uid, kSpeakerUid);
      EXPECT_TRUE(announced.front().canSpeak);
    }
  }
}

TEST_F(SessionCall, AResentPacketGoesTwiceOverUdpUnderTheOddNumberAfterItsOwn) {
  ChannelSettings settings;
  settings.strategy = Strategy::kTraditional;
  start(settings);
  talk(40);
  listen(200);
  // The speaker's voice at the proxies over UDP by number: each time it came, its time and its payload.
  using Copies = std::vector<std::pair<uint32_t, std::string>>;
  const auto sent = [&] {
    std::map<uint32_t, Copies> bySeq;
    for (const rig::ProxyArrival& arrival : arrivals(ps::PChatVoice::kUriUp)) {
      const auto voice = unpacked<ps::PChatVoice>(arrival.body);
      // Copies that came over TCP are left out, as the check below expects exactly two over UDP.
      if (arrival.uid == kSpeakerUid && arrival.overUdp)
        bySeq[voice.seq].emplace_back(voice.time, std::string(voice.payload.view()));
    }
    return bySeq;
  };
  const auto before = sent();
  ASSERT_GE(before.size(), 5U);
  // The fifth distinct packet, taken from the map because the starting number is not fixed: if the
  // numbers begin at 2, this is 10.
  const uint32_t seq = std::next(before.begin(), 4)->first;
  const auto original = before.at(seq).front();
  // Voice goes out in steps of two, which leaves the number after each packet free for its resent
  // copy. If it were already in use, the copies found there later would prove nothing.
  ASSERT_FALSE(before.contains(seq + 1));

  ps::PReSendVoice request;
  request.uid = kSpeakerUid;
  request.seq = seq;
  deliver(*speaker, ps::PReSendVoice::kUri, request);
  // A number that was never sent is not answered.
  request.seq = seq + 1;
  deliver(*speaker, ps::PReSendVoice::kUri, request);
  clock.advance(100);
  auto after = sent();
  // Two entries, both with the time and payload of the original; only the number differs. If
  // nothing came, operator[] makes an empty entry and the comparison fails without throwing.
  EXPECT_EQ(after[seq + 1], Copies(2, original));
  after.erase(seq + 1);
  // Apart from the resent number, which was just taken out, there are no new numbers and no higher
  // last one, so the second request brought nothing.
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after.rbegin()->first, before.rbegin()->first);
  // Two requests were delivered and one event was raised: the host hears only of the one that was
  // answered.
  EXPECT_EQ(notes(speaker->host.events(), ps::ETAudioEvent::kCode, ps::ETVoiceResentEvent::kSubCode).size(), 1U);
}

TEST_F(SessionCall, TextModeSendsTheServersFormAndHoldsBackReceivedText) {
  start();
  ps::SessionEventTextMode textMode;
  textMode.textMode = 1;
  event(*speaker, textMode);
  event(*listener, textMode);
  sendText(*speaker, u"in text mode");
  // In text mode the text goes out in this form only; the next check makes sure that the usual
  // form is not sent as well.
  EXPECT_EQ(arrivals(ps::PChatText3::kUri).size(), 1U);
  EXPECT_TRUE(arrivals(ps::PChatText::kUri).empty());

  ps::PChatText2 text2;
  text2.uid = kSpeakerUid;
  text2.text = packedText(u"held back");
  inject(*listener, ProtoHelper::ProtoToString(ps::PChatText2::kUri, text2));
  inject(*listener, ProtoHelper::ProtoToString(ps::PChatText::kUri, text2));
  // A broadcast text reaches the host in either mode, as it came, unless it failed.
  inject(*listener, ProtoHelper::ProtoToString(ps::kBroadcastTextUri, text2));
  constexpr uint16_t kNotFound = 404;
  inject(*listener, ProtoHelper::ProtoToString(ps::kBroadcastTextUri, text2, kNotFound));
  clock.advance(100);
  EXPECT_TRUE(notes(listener->host.requests(), ps::SessRequestChatText::kCode).empty());
  EXPECT_TRUE(notes(listener->host.events(), ps::ETAudioEvent::kCode, ps::ETChatTextEvent::kSubCode).empty());
  const auto broadcast = notes(listener->host.requests(), ps::SessRequestBroadcastText::kCode);
  // Two broadcast texts were injected and one is passed on: the copy with the result 404 is
  // dropped.
  ASSERT_EQ(broadcast.size(), 1U);
  EXPECT_EQ(unpacked<ps::PChatText2>(broadcast.front().bytes).text, text2.text);

  textMode.textMode = 0;
  event(*listener, textMode);
  inject(*listener, ProtoHelper::ProtoToString(ps::PChatText2::kUri, text2));
  clock.advance(100);
  const auto raw = notes(listener->host.requests(), ps::SessRequestChatText::kCode);
  // Only the text injected after the mode was switched off appears. Those held back earlier are
  // gone and are not handed over late.
  ASSERT_EQ(raw.size(), 1U);
  EXPECT_EQ(unpacked<ps::PChatText2>(raw.front().bytes).text, text2.text);
}

TEST_F(SessionCall, RebindMovesTheLiveChannelAndBack) {
  start();
  constexpr uint32_t kNewSid = 620001;
  protocol::audiosdk::IVoxtra* channel = speaker->channel;
  ps::SessionEventRebind rebind;
  rebind.sid = kNewSid;
  rebind.asid = kSpeakerSid;
  event(*speaker, rebind);
  // The same object must answer under the new sid: the channel was moved and not replaced, so
  // pointers that the host holds stay good.
  EXPECT_EQ(getVoxtra(kNewSid)->getVoxtra(kNewSid), channel);
  talk(48);
  rebind.sid = kSpeakerSid;
  rebind.asid = kNewSid;
  event(*speaker, rebind);
  EXPECT_EQ(getVoxtra(kSpeakerSid)->getVoxtra(kSpeakerSid), channel);
  talk(48);
  listen(1000);
  // 48 frames spoken under the new sid and 48 after the way back, with no new login or start in
  // between.
  EXPECT_EQ(heard().played, 96U);
}

TEST_F(SessionCall, CloseTwiceLeavesTheProxiesAndAnswersFromTheClosedLinks) {
  start();
  talk(50);
  event(*listener, ps::SessionEventClose{});
  event(*listener, ps::SessionEventClose{});
  clock.advance(1000);
  uint32_t listenerLinks = 0;
  for (const auto& proxy : proxies) {
    proxy->forEachClient([&](rig::ProxyClient& client) {
      if (client.uid == kListenerUid && client.tcpLoggedIn) ++listenerLinks;
    });
  }
  EXPECT_EQ(listenerLinks, 0U);
  const auto* voice = property<ps::VoiceProperty>(*listener);
  ASSERT_NE(voice, nullptr);
  // A closed channel still answers queries. With no master left, the address reads as this word
  // and the other blocks come back empty but not null.
  EXPECT_EQ(voice->masterIp, u"Unknown");
  EXPECT_EQ(voice->udpLoggedIn, 0);
  const auto* links = property<ps::LinkProperty>(*listener);
  ASSERT_NE(links, nullptr);
  EXPECT_TRUE(links->tcpProxies.empty());
  EXPECT_NE(property<ps::LinkRttProperty>(*listener), nullptr);
  // The speaker talks on to nobody, and the closed channel's timer runs on.
  for (uint32_t frame = 0; frame < 50; ++frame) {
    speaker->engine->speak(kCodec, kFrameSize);
    clock.advance(kFrameMs);
  }
  clock.advance(31000);
}

// A host may close the channel from inside a request that the channel makes of it. With a lone proxy the master is
// all there is, so once it has logged in the channel asks for more proxies, and the host closes it there.
TEST_F(SessionCall, AHostThatClosesTheChannelWhileAskedForProxiesEndsItCleanly) {
  // The call is set up by hand and without a listener, because the carrier has to be in place
  // after the client exists and before the clock lets it log in. Using start() would let the
  // request for more proxies pass unseen.
  proxyIps = {kProxyIps[0]};
  startProxies();
  speaker = std::make_unique<Client>(kSpeakerSid, kSpeakerUid, kPid);
  admit(*speaker, kJoinedCookie, kJoinedPassword);
  uint32_t asked = 0;
  speaker->host.setCarrier([this, &asked](const ps::SessRequest& request) {
    const auto* send = dynamic_cast<const ps::SessRequestSend*>(&request);
    if (send == nullptr || send->uri != ps::PGetMediaProxyInfo::kUri) return;
    ++asked;
    // Runs while the channel is still inside its own request to the host, so the channel must cope
    // with its links being closed before that call returns to it.
    event(*speaker, ps::SessionEventClose{});
  });
  clock.advance(kJoinMs);
  ASSERT_EQ(asked, 1U);
  EXPECT_FALSE(speakerAt(kProxyIps[0]).tcpLoggedIn);
  EXPECT_EQ(std::ranges::count(fromSpeaker(kProxyIps[0], false), ps::PLeaveMediaProxy::kUri), 1);
  // The closed channel asks for nothing more, and its timers run on harmlessly.
  clock.advance(60000);
  EXPECT_EQ(asked, 1U);
  // One login in the whole minute: a link that was closed this way does not try to log in again.
  EXPECT_EQ(std::ranges::count(fromSpeaker(kProxyIps[0], false), ps::PLoginMediaProxy2::kUri), 1);
}

TEST_F(SessionCall, SubChannelChangeReachesTheProxyAndTakesTheListenerOutOfTheCall) {
  start();
  talk(48);
  listen(1000);
  ps::SessionEventSubChannel move;
  move.sid = kListenerSid;
  move.oldPid = kPid;
  // Only the listener moves; the speaker stays in kPid, so the two are no longer in the same
  // sub-channel.
  move.newPid = kPid + 1;
  event(*listener, move);
  clock.advance(200);
  const auto notices = arrivals(ps::PNotifyMPSubChnChangedWithPid::kUri);
  EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [](const rig::ProxyArrival& notice) {
    return notice.uid == kListenerUid && unpacked<ps::PNotifyMPSubChnChangedWithPid>(notice.body).newPid == kPid + 1;
  }));
  talk(48);
  listen(1000);
  // Frame numbers start at 1 and run on over the talks of a call, so the second talk is 49 to 96.
  // A last frame of 48 means that none of it was heard.
  EXPECT_EQ(heard().lastFrame, 48U);
}

TEST_F(SessionCall, PeerPingsAreSpacedAndNumberedAndAnUnreadableOneChangesNothing) {
  start();
  // The second form's sequence numbers that the proxies got from the speaker, and how many of the first form.
  const auto sent = [&] {
    // A set, because the same ping may reach several proxies or come in several copies; only which
    // numbers were used matters.
    std::set<uint32_t> seqs;
    for (const rig::ProxyArrival& ping : arrivals(ps::PP2pPing3::kUri)) {
      if (ping.uid == kSpeakerUid) seqs.insert(unpacked<ps::PP2pPing3>(ping.body).seq);
    }
    const auto firsts = arrivals(ps::PP2pPing2::kUri);
    return std::pair{seqs, std::count_if(firsts.begin(), firsts.end(),
                                         [](const rig::ProxyArrival& ping) { return ping.uid == kSpeakerUid; })};
  };
  event(*speaker, ps::SessionEventPeerPing{});
  clock.advance(1000);
  const auto [firstSeqs, firstCount] = sent();
  EXPECT_EQ(firstSeqs, std::set<uint32_t>{0});
  EXPECT_GT(firstCount, 0);
  // Too soon after the last: nothing goes.
  event(*speaker, ps::SessionEventPeerPing{});
  clock.advance(1000);
  EXPECT_EQ(sent(), std::pair(firstSeqs, firstCount));
  // Counted from the first ping, the second attempt came after about 1000 ms and was refused, and
  // the third comes after 1000 + 1000 + 1100 = 3100 ms and goes out.
  clock.advance(1100);
  event(*speaker, ps::SessionEventPeerPing{});
  clock.advance(500);
  // The third ping carries number 1, so the refused attempt used up no number.
  EXPECT_EQ(sent().first, (std::set<uint32_t>{0, 1}));

  // A ping that cannot be read is logged by the dispatcher and changes nothing.
  const test::LogCapture captured;
  // Copied as a number and not kept as a pointer, since the query at the end fills the same block
  // again and the comparison would otherwise be of the block with itself.
  const uint32_t samples = property<ps::RttProperty>(*listener)->sampleCount;
  EXPECT_GT(samples, 0U);
  // A message without content under the ping's URI, so the dispatcher knows the type but finds too
  // few bytes to read it.
  deliver(*listener, ps::PP2pPing2::kUri, FakeEmptyMessage{});
  clock.advance(100);
  // Compared with the dispatcher's own wording, including its spaces, so a change to that log line
  // has to be made here too.
  EXPECT_TRUE(captured.mentions(u"Unpack error, uri:  159,  - , 2"));
  EXPECT_EQ(property<ps::RttProperty>(*listener)->sampleCount, samples);
}

TEST_F(SessionCall, ClipAndBigChannelEventsKeepTheCallGoing) {
  start();
  event(*listener, ps::SessionEventAudioClip{});
  event(*speaker, ps::SessionEventBigChannelSelect{});
  event(*listener, ps::SessionEventBigChannelSelect{});
  // Gives whatever the three events set going time to take place before the talk, which must then
  // be heard up to its last frame.
  clock.advance(3000);
  talk(48);
  listen(1000);
  EXPECT_EQ(heard().corrupt, 0U);
  EXPECT_EQ(heard().lastFrame, 48U);
}

// Host requests.

TEST_F(SessionCall, PacketsAndTextsOfTheHostReachTheProxy) {
  start();
  ps::PNotifySession notice;
  notice.value = 7;
  notice.message = "carried";
  // Carried as it stands under a URI that the links route to the master.
  constexpr uint32_t kCarriedUri = (1200U << 8U) | 2U;
  ps::HostRequestSendPacket send;
  send.packet = ProtoHelper::ProtoToString(kCarriedUri, notice);
  request(*speaker, send);

  ps::HostRequestBroadcastText broadcast;
  broadcast.firstText = "first";
  broadcast.secondText = "second";
  broadcast.firstValue = 11;
  broadcast.secondValue = 12;
  broadcast.receivers = {kListenerUid, 5};
  request(*speaker, broadcast);

  ps::HostRequestSendText ignored;
  // A value other than 0 in this field makes the channel pass over the request. It goes before the
  // real text, so the single text found at the proxy must be the second.
  ignored.mustBeZero = 1;
  ignored.text = packedText(u"never");
  request(*speaker, ignored);
  // Also moves the clock for the packet and the broadcast above, which do not advance it
  // themselves.
  sendText(*speaker, u"sent");

  const auto carried = arrivals(kCarriedUri);
  ASSERT_EQ(carried.size(), 1U);
  EXPECT_EQ(unpacked<ps::PNotifySession>(carried.front().body).message, "carried");
  const auto broadcasts = arrivals(ps::PBroadcastText4::kUri);
  ASSERT_EQ(broadcasts.size(), 1U);
  const auto sent = unpacked<ps::PBroadcastText4>(broadcasts.front().body);
  EXPECT_EQ(sent.uid, kSpeakerUid);
  EXPECT_EQ(sent.text1, "first");
  EXPECT_EQ(sent.text2, "second");
  EXPECT_EQ(sent.value1, 11U);
  EXPECT_EQ(sent.value2, 12U);
  EXPECT_EQ(sent.receivers, broadcast.receivers);
  const auto texts = arrivals(ps::PChatText::kUri);
  ASSERT_EQ(texts.size(), 1U);
  EXPECT_EQ(unpacked<ps::TextChat>(unpacked<ps::PChatText>(texts.front().body).text).text, u"sent");
}

TEST_F(SessionCall, BroadcastReceiversGoWithTheVoiceBroadcastUntilCleared) {
  start();
  ps::HostRequestBroadcastReceivers receivers;
  receivers.receivers = {kListenerUid, 9};
  request(*speaker, receivers);
  speaker->channel->broadcastVoiceChat("first", 1, u"77", 1, 1);
  clock.advance(200);
  request(*speaker, ps::HostRequestNoBroadcastReceivers{});
  speaker->channel->broadcastVoiceChat("second", 1, u"77", 2, 1);
  clock.advance(200);
  const auto sent = arrivals(ps::PBroadcastVoice4::kUri);
  // Each broadcast goes to one proxy only. Taking the first entry as the earlier one holds while
  // both go through the same proxy, since arrivals are grouped by proxy.
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(unpacked<ps::PBroadcastVoice4>(sent[0].body).receivers, receivers.receivers);
  EXPECT_TRUE(unpacked<ps::PBroadcastVoice4>(sent[1].body).receivers.empty());
}

TEST_F(SessionCall, UserQueriesAreAnsweredThroughTheHost) {
  start();
  talk(50);
  ps::HostRequestUserQuery query;
  query.uid = kSpeakerUid;
  // A query asks for jitter time unless its kind is set, so this first one needs only the uid.
  request(*listener, query);
  query.kind = ps::UserQueryKind::kUserInfo;
  request(*listener, query);
  query.uid = kListenerUid;
  request(*listener, query);
  // Neither of the two known kinds: it gets no answer, and the counts below stay at one and two.
  // The clock is not advanced here, as the answers come during the request itself.
  query.kind = static_cast<ps::UserQueryKind>(2);
  request(*listener, query);
  const auto jitter = notes(listener->host.requests(), ps::SessRequestJitterTime::kCode);
  ASSERT_EQ(jitter.size(), 1U);
  EXPECT_EQ(jitter.front().values.front(), kSpeakerUid);
  const auto info = notes(listener->host.requests(), ps::SessRequestUserInfo::kCode);
  ASSERT_EQ(info.size(), 2U);
  EXPECT_EQ(info[0].values.front(), kSpeakerUid);
  EXPECT_EQ(info[1].values.front(), kListenerUid);
}

TEST_F(SessionCall, VideoPublishersVoiceGoesToTheHost) {
  start();
  ps::HostRequestVideoPublishers publishers;
  publishers.publishers = {kSpeakerUid};
  request(*listener, publishers);
  // The two sides are told separately: the listener whose voice to pass to its video path, the
  // speaker that it publishes video itself. Each host then gets the speaker's voice from its own
  // channel.
  ps::HostRequestVideoPublishing publishing;
  publishing.publishing = 1;
  request(*speaker, publishing);
  talk(50);
  listen(500);
  const auto heardByVideo = notes(listener->host.requests(), ps::SessRequestVideoVoice::kCode);
  ASSERT_FALSE(heardByVideo.empty());
  EXPECT_EQ(heardByVideo.front().values.front(), kSpeakerUid);
  const auto ownByVideo = notes(speaker->host.requests(), ps::SessRequestVideoVoice::kCode);
  ASSERT_FALSE(ownByVideo.empty());
  EXPECT_EQ(ownByVideo.front().values.front(), kSpeakerUid);

  // What the video path gives back plays like voice.
  ps::HostRequestVoiceFromVideo back;
  back.uid = kSpeakerUid;
  back.pid = kPid;
  back.codecType = kCodec;
  back.split = 1;
  // Numbers from 1000 to 1009 lie far above the 50 frames already spoken, so none of them can be
  // taken for a late or repeated frame.
  for (uint32_t frame = 1000; frame < 1010; ++frame) {
    back.frames.push_back({.seq = frame, .flag = 0, .data = rig::frameBytes(kSpeakerUid, frame, kFrameSize)});
  }
  struct Arrivals final : rig::IFrameWatch {
    void onSpoken(uint32_t /*speaker*/, uint32_t /*frame*/) override {}
    void onArrived(uint32_t speaker, uint32_t frame, uint32_t /*packetTime*/) override {
      if (speaker == kSpeakerUid) frames.push_back(frame);
    }
    void onPlayed(uint32_t /*speaker*/, uint32_t /*frame*/, bool /*good*/) override {}
    std::vector<uint32_t> frames;
  } arrivals;
  // The watch is a local object, so it is taken away again before it goes out of scope. It is set
  // only around the request because the frames reach the engine during that call, without the
  // clock moving.
  listener->engine->setWatch(&arrivals);
  request(*listener, back);
  listener->engine->setWatch(nullptr);
  std::vector<uint32_t> given(10);
  std::iota(given.begin(), given.end(), 1000U);
  EXPECT_EQ(arrivals.frames, given);

  publishers.publishers.clear();
  request(*listener, publishers);
  const size_t videoNotes = notes(listener->host.requests(), ps::SessRequestVideoVoice::kCode).size();
  talk(50);
  listen(500);
  // The second talk is played as usual but adds no notes: an empty publisher list ends the passing
  // on.
  EXPECT_EQ(notes(listener->host.requests(), ps::SessRequestVideoVoice::kCode).size(), videoNotes);
}

TEST_F(SessionCall, UdpTimeoutsAndRttResetKeepTheCallGoing) {
  start();
  ps::HostRequestUdpLinkTimeouts timeouts;
  timeouts.keepAliveMs = 1000;
  timeouts.noDataTimeoutMs = 8000;
  request(*listener, timeouts);
  event(*speaker, ps::SessionEventPeerPing{});
  talk(100);
  listen(1000);
  // A copy, because the query after the reset fills the same block and would overwrite the values
  // to compare with.
  const ps::RttProperty measured = *property<ps::RttProperty>(*listener);
  EXPECT_FALSE(measured.history.empty());
  request(*listener, ps::HostRequestResetRtt{});
  const auto* rtt = property<ps::RttProperty>(*listener);
  // The samples go; what was measured last and the history stay.
  EXPECT_EQ(rtt->sampleCount, 0U);
  EXPECT_EQ(rtt->avgSpeakerRtt, 0U);
  EXPECT_EQ(rtt->history, measured.history);
  EXPECT_EQ(rtt->lastRtt, measured.lastRtt);
  talk(48);
  listen(1000);
  // 100 frames before the reset and 48 after it: the numbering ran on, so the call was not started
  // anew.
  EXPECT_EQ(heard().lastFrame, 148U);
}

// Properties after a call.

TEST_F(SessionCall, PropertiesDescribeTheCallAndAHeldBlockStaysPut) {
  start();
  talk(100);
  listen(1000);
  for (Client* client : {speaker.get(), listener.get()}) {
    EXPECT_NE(property<ps::RttProperty>(*client), nullptr);
    EXPECT_NE(property<ps::RttDetailProperty>(*client), nullptr);
    EXPECT_NE(property<ps::LinkRttProperty>(*client), nullptr);
    const auto* links = property<ps::LinkProperty>(*client);
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->tcpProxies.size(), 2U);
    EXPECT_EQ(links->reserved1, 0);
    EXPECT_EQ(links->reserved2, 0U);
    const auto* voice = property<ps::VoiceProperty>(*client);
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->masterIp == u"10.9.0.1" || voice->masterIp == u"10.9.0.2")
        << std::string(voice->masterIp.begin(), voice->masterIp.end());
    EXPECT_EQ(voice->udpLoggedIn, 1);
  }
  const auto* spoken = property<ps::VoiceProperty>(*speaker);
  // 100 frames at four to a packet are 25 packets; more are allowed, as only a lower bound is
  // certain.
  EXPECT_GE(spoken->sentPackets, 25U);
  const ps::VoiceProperty held = *property<ps::VoiceProperty>(*listener);
  EXPECT_GE(held.receivedPackets, 25U);
  // The address of the channel's own block, in contrast to the copy above. The comparisons below
  // need both: the copy holds the old values, the block shows whether they changed in place.
  const auto* block = property<ps::VoiceProperty>(*listener);

  // Two timer rounds and more voice leave the host's block as it was, until it asks again.
  talk(100);
  clock.advance(31000);
  EXPECT_EQ(block->receivedPackets, held.receivedPackets);
  EXPECT_EQ(block->playedPackets, held.playedPackets);
  EXPECT_EQ(block->masterIp, held.masterIp);
  // This query refreshes the block at the same address, so it must stand after the checks for
  // unchanged values and before the one for a higher count.
  EXPECT_EQ(property<ps::VoiceProperty>(*listener), block);
  EXPECT_GT(block->receivedPackets, held.receivedPackets);

  // Starts as its own address, which is not null, so a null afterwards proves that getProperty
  // wrote it. The ids 5 and 11 lie just outside the range 6 to 10 for which there are blocks.
  void* none = &none;
  listener->channel->getProperty(5, &none);
  EXPECT_EQ(none, nullptr);
  listener->channel->getProperty(11, &none);
  EXPECT_EQ(none, nullptr);
}

// Text chat between the two channels.

TEST_F(SessionCall, ChannelTextReachesTheOtherUsersHost) {
  start();
  sendText(*speaker, u"hello there");
  const auto texts = notes(listener->host.events(), ps::ETAudioEvent::kCode, ps::ETChatTextEvent::kSubCode);
  ASSERT_EQ(texts.size(), 1U);
  // The sender's uid comes first and the sub-channel second.
  EXPECT_EQ(texts.front().values, (std::vector<uint32_t>{kSpeakerUid, kPid}));
  EXPECT_EQ(texts.front().bytes, ProtoA2U::app2net(u"hello there"));
  EXPECT_TRUE(notes(speaker->host.events(), ps::ETAudioEvent::kCode, ps::ETChatTextEvent::kSubCode).empty());
}

TEST_F(SessionCall, AnIgnoredUsersTextIsNotRaised) {
  start();
  const comptr<Data::IDatabase> session = Data::queryDatabase(kListenerSid);
  ASSERT_TRUE(session);
  Data::Row ignored;
  ignored.setU32(insert_name_id(u"dwRole"), 25);
  ignored.setU32(insert_name_id(u"bIsIgnoreText"), 1);
  // The mark is kept in the listener's own session under the speaker's uid, so it works in one
  // direction only. It must be there before the text is sent, as it is looked up when the text
  // arrives.
  session->getTable(insert_name_id(u"tblUinfo"))->setRow(kSpeakerUid, ignored);
  sendText(*speaker, u"not for you");
  EXPECT_TRUE(notes(listener->host.events(), ps::ETAudioEvent::kCode, ps::ETChatTextEvent::kSubCode).empty());
  // The listener's own text still reaches the speaker.
  sendText(*listener, u"but this is");
  EXPECT_EQ(notes(speaker->host.events(), ps::ETAudioEvent::kCode, ps::ETChatTextEvent::kSubCode).size(), 1U);
}

TEST_F(SessionCall, PacketsWithAFailedResultChangeNothing) {
  start();
  ps::PChatText text;
  text.uid = kSpeakerUid;
  text.pid = kPid;
  text.text = packedText(u"refused");
  constexpr uint16_t kNotFound = 404;
  // The third argument puts a result code into the packet. Left out, as in the second notice
  // below, it means success.
  inject(*listener, ProtoHelper::ProtoToString(ps::PChatText::kUri, text, kNotFound));
  inject(*listener, ProtoHelper::ProtoToString(ps::PChatText2::kUri, ps::PChatText2{}, kNotFound));
  ps::PNotifySession notice;
  notice.value = 3;
  inject(*listener, ProtoHelper::ProtoToString(ps::PNotifySession::kUri, notice, kNotFound));
  clock.advance(200);
  EXPECT_TRUE(notes(listener->host.events(), ps::ETAudioEvent::kCode, ps::ETChatTextEvent::kSubCode).empty());
  EXPECT_TRUE(notes(listener->host.events(), ps::ETSessionNoticeEvent::kCode).empty());
  EXPECT_TRUE(notes(listener->host.requests(), ps::SessRequestChatText::kCode).empty());

  // The same notice with success is raised, and bytes that make no packet are dropped.
  inject(*listener, ProtoHelper::ProtoToString(ps::PNotifySession::kUri, notice));
  // Built from a list of characters because a string made from the literal would end at the zero
  // byte. Two bytes are too few for a signal header.
  inject(*listener, std::string{'\x03', '\0'});
  ps::HostRequestSendPacket garbage;
  garbage.packet = "\x01";
  request(*listener, garbage);
  clock.advance(200);
  const auto raised = notes(listener->host.events(), ps::ETSessionNoticeEvent::kCode);
  // Three notices' worth of input leaves one event: the failed notice and the garbage are dropped
  // without a trace at the host.
  ASSERT_EQ(raised.size(), 1U);
  EXPECT_EQ(raised.front().values.front(), 3U);
}

// Secrets.

TEST_F(SessionCall, NoSecretReachesTheLogInACall) {
  // Capturing starts before the call, so that the login, where the passwords, cookies and ticket
  // are used, is covered too.
  const test::LogCapture captured;
  start();
  talk(100);
  sendText(*speaker, u"hi");
  // Queries every block that there is, in case filling one writes to the log. The close and both
  // releases follow for the same reason.
  for (uint32_t id = 6; id <= 10; ++id) {
    void* block = nullptr;
    listener->channel->getProperty(static_cast<int>(id), &block);
  }
  clock.advance(31000);
  event(*listener, ps::SessionEventClose{});
  release(*listener);
  release(*speaker);
  clock.advance(15000);
  // Without this, a capture that recorded nothing would let all the checks below pass.
  EXPECT_GT(captured.lines().size(), 100U);
  for (const std::string_view secret :
       {kStoredPassword, kStoredCookie, kStoredTicket, kJoinedCookie, kJoinedPassword}) {
    // The log is UTF-16, so each character of the secret is widened by itself, which is exact for
    // ASCII text.
    EXPECT_FALSE(captured.mentions(std::u16string(secret.begin(), secret.end()))) << secret;
  }
}

}  // namespace
}  // namespace calltest
