/*
 * Takes voice packets from raw bytes to the engine or the video host, and tells the resend
 * switcher what came. onData passes parity to onParity and reads voice into the reused m_voice;
 * what the parity matrix rebuilds joins at onVoiceData, ahead of the packet that completed it.
 * There a packet is decoded, reported for the statistics, handed on and, last, shown to the
 * switcher. Voice that comes back from the video host goes straight to the engine. Frames are
 * views into the packet, so what must outlive the call is copied.
 */
#include "audio/receive/VoiceReceivePath.h"

#include "audio/CodecFraming.h"
#include "audio/receive/IReceiveSite.h"
#include "audio/receive/ResendSeq.h"
#include "audiosdk/HostRequest.h"
#include "audiosdk/IAudioEngine.h"
#include "audiosdk/SessRequest.h"
#include "foundation/LogRecord.h"
#include "foundation/PerfScope.h"
#include "platform/os/Clock.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tav/Errors.h"
#include "protocol/Resend.h"

namespace {

// Per-packet lines are rate-limited: a busy channel would otherwise log for every packet.
constexpr uint32_t kRecvLogEvery = 100;
constexpr uint32_t kDecodeErrLogEvery = 100;
constexpr uint32_t kCodecNoneLogEvery = 200;
constexpr uint32_t kVideoCodecLogEvery = 50;

// Codecs are compared as the 16 bits that travel; all ones is the codec type "none".
constexpr uint16_t kCodecNone = 0xFFFF;

// Also narrows a 32-bit "none": UINT32_MAX becomes 0xFFFF, which equals kCodecNone.
uint16_t low16(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

// The packet's line of the receive trace: its time, frame index and frames.
void traceSplitPacket(const ReceivedVoice& voice) {
  // The line is only made here, out of the packet's way: even unwritten, a record is a kilobyte to set up.
  LogRecord trace(kLogModule, kLogLevel, __FILE__, __LINE__, "AudioReceiver::sendPacketToAudio");
  trace << "Trace for received new split audio packet, timeStamp:" << voice.time << ", frameIndex:" << voice.frameIndex;
  for (const FrameTag& tag : voice.tags) trace << voice.frameIndex + tag.offset << ",";
}

}  // namespace

VoiceReceivePath::VoiceReceivePath(IReceiveSite& site, IResendChannel& resend) : m_site(site), m_switcher(resend) {}

void VoiceReceivePath::setAudioEngine(protocol::audiosdk::IAudioEngine* engine) {
  // The release store pairs with the acquire loads below, so a thread that sees the pointer also
  // sees the engine it points to fully set up. Null is allowed: the users below test for it.
  m_engine.store(engine, std::memory_order_release);
  m_switcher.setAudioEngine(engine);
}

void VoiceReceivePath::onData(uint32_t uri, std::string_view body, uint32_t connId) {
  PERF_SCOPE("AudioReceiver::onData");
  if (uri == protocol::session::PVoiceFecData::kUri) {
    onParity(body, connId);
    return;
  }
  ReceivedVoice& voice = m_voice;
  // m_voice is reused from packet to packet to keep its lists' storage, so it must be emptied
  // before it is read into: decode only appends.
  voice.reset();
  // An UnpackError from here is not caught in this method: it goes to the caller before the packet
  // is counted or reaches the parity matrix.
  const std::string_view record = readVoicePacket(uri, body, m_site.ownPid(), voice);
  // The parity covered the original: a resent copy would take its place with another number and time, and whatever
  // the matrix then rebuilt across that place would come out scrambled.
  if (isParityCovered(uri) && !resendseq::isCopy(voice.seq) && m_fec.hasUser(voice.uid)) {
    const auto rebuilt = m_fec.onData(voice.uid, voice.seq, packForParity(uri, record));
    if (!rebuilt.empty()) {
      const auto count = static_cast<uint32_t>(rebuilt.size());
      // Rebuilt packets go first, and through onVoiceData rather than onData, so they are not fed
      // to the matrix a second time.
      onRebuilt(rebuilt, connId);
      AudioEventMessage_FECReceive event;
      event.fromParity = 0;
      // Counts what the matrix gave back, including packets that onRebuilt then skipped as empty
      // or unreadable.
      event.rebuilt = count;
      m_site.queue(event);
      LOG_RECORD("AudioReceiver::onData") << "FEC Recovered " << count << " from audio packet " << voice.seq;
    }
  }
  onVoiceData(voice, connId);
}

void VoiceReceivePath::onParity(std::string_view body, uint32_t connId) {
  protocol::session::PVoiceFecData datum;
  ProtoHelper::unpack(body, datum);
  const auto result = m_fec.onFecData(datum, os::nowMs());
  const auto count = static_cast<uint32_t>(result.rebuilt.size());
  if (count != 0) {
    onRebuilt(result.rebuilt, connId);
    LOG_RECORD("AudioReceiver::onData") << "FEC Recovered " << count << " from FEC packet " << datum.tag;
  }
  // Unlike in onData, the event is queued also when nothing was rebuilt, so the statistics see
  // parity packets that brought no gain.
  AudioEventMessage_FECReceive event;
  event.fromParity = 1;
  event.rebuilt = count;
  event.skipped = result.skip ? 1 : 0;
  m_site.queue(event);
}

void VoiceReceivePath::onRebuilt(std::span<const std::string_view> rebuilt, uint32_t connId) {
  for (const std::string_view packet : rebuilt) {
    if (packet.empty()) continue;
    // Parity that did not cover what arrived rebuilds bytes that are no record. Such a packet is given up alone: the
    // packet that completed its line, and the others rebuilt with it, still go on.
    try {
      const tav::Unpack unpack(packet);
      // packForParity puts the URI in front of the record, so it comes off first here and then
      // decides whether the payload is split.
      const uint32_t uri = unpack.pop_uint32();
      protocol::session::PChatVoice record;
      record.unmarshal(unpack);
      // A local packet, not m_voice: when onData is the caller, m_voice still holds the packet
      // that completed the line and has yet to be delivered.
      ReceivedVoice voice;
      voice.seq = record.seq;
      voice.time = record.time;
      voice.uid = record.uid;
      voice.pid = record.pid;
      voice.uri = uri;
      voice.split = isSplitUri(uri);
      voice.payload = record.payload.view();
      // The try covers this call too, so an UnpackError while decoding the payload also costs just
      // this packet, though it is already counted as received. The connection named is that of the
      // packet that set off the rebuild.
      onVoiceData(voice, connId);
    } catch (const tav::UnpackError&) {
      LOG_RECORD("AudioReceiver::onData") << "FEC rebuilt a packet that does not unpack, length " << packet.size();
    }
  }
}

// The record as its sender packed it, behind its URI: what the parity was computed over.
std::string_view VoiceReceivePath::packForParity(uint32_t uri, std::string_view record) {
  // The bytes are in m_parityScratch, so the view returned is good until the next call.
  tav::Pack pack(m_parityScratch);
  pack.push_uint32(uri);
  pack.push(record);
  return pack.view();
}

void VoiceReceivePath::onVoiceData(ReceivedVoice& voice, uint32_t connId) {
  PERF_SCOPE("AudioReceiver::onVoiceData");
  const uint32_t received = ++m_counters->recvVoicePkts;
  if (received % kRecvLogEvery == 0) LOG_RECORD("AudioReceiver::onVoiceData") << "$$recvVoicePkts=" << received;
  // An ignored speaker stops here, before the switcher, so no resend is asked on the strength of
  // these packets.
  if (m_site.isIgnoreVoice(voice.uid)) {
    if (m_trace) LOG_RECORD("AudioReceiver::onVoiceData") << "Ignore voice";
    return;
  }
  // The order matters. decode fills the frames and tags that the later steps read, and the event
  // asks the engine about the packet before onVoice hands it over, so the answer is not coloured
  // by the packet itself.
  decode(voice);
  raiseReceiveEvent(voice, connId);
  onVoice(voice);
  if (!voice.split) {
    m_switcher.onVoice(voice.uid, voice.seq);
    return;
  }
  // With frame index 40 and offsets 0, 1 and 3, the switcher gets 40, 41 and 43. After a decode
  // error the list holds the frames before the error, or none, and the switcher is still told of
  // the packet.
  m_frameSeqs.clear();
  for (const FrameTag& tag : voice.tags) m_frameSeqs.push_back(voice.frameIndex + tag.offset);
  m_switcher.onQualityVoice(voice.uid, voice.seq, m_frameSeqs);
}

void VoiceReceivePath::onVoice(const ReceivedVoice& voice) {
  PERF_SCOPE("AudioReceiver::onVoice");
  sendPacketToAudio(voice);
  checkCodec(voice);
}

void VoiceReceivePath::decode(ReceivedVoice& voice) {
  if (!voice.split) {
    // A packet that is not split gives one frame, its whole data, and no tag. Code that walks the
    // tags must therefore test split first.
    const protocol::session::VoiceChat chat(voice.payload);
    voice.codecType = chat.codecType;
    voice.frames.push_back(chat.data.view());
    return;
  }
  if (voice.uri != kPackedVoiceUri) {
    protocol::session::VoiceChatEx chat;
    ProtoHelper::unpack(voice.payload, chat);
    voice.firstByte = chat.firstByte;
    voice.countByte = chat.count;
    voice.codecType = chat.codecType;
    voice.frameIndex = chat.frameIndex;
    decodeFrames(voice, chat.frames.view(), false);
    return;
  }
  // The packed form's header was read with the packet.
  decodeFrames(voice, voice.payload, true);
}

// Cuts the payload into frames, each a frame byte, a codec header and the data. A header of 1 byte
// and 20 bytes of data take 22 bytes in all. On an error the frames already cut stay, but the rest
// is given up, since without good lengths the next frame's start is unknown.
void VoiceReceivePath::decodeFrames(ReceivedVoice& voice, std::string_view payload, bool packData) {
  const auto codec = static_cast<int32_t>(voice.codecType);
  const codec::FrameFormat format(codec, packData);
  while (!payload.empty()) {
    const auto frameByte = static_cast<uint8_t>(payload.front());
    const std::string_view rest = payload.substr(1);
    codec::FrameHead head;
    if (!format.parse(rest, head)) {
      // The counter is read before it goes up, so the 1st, 101st and 201st errors are logged.
      if (m_counters->decodeErr % kDecodeErrLogEvery == 0) {
        LOG_RECORD("AudioReceiver::decodeVoice") << "Unknown audio header info of codectype " << codec;
      }
      countDecodeError();
      return;
    }
    const size_t headerLen = head.headerLen;
    const size_t dataLen = head.frameLen;
    // Each length is checked alone before the sum, so that a huge one cannot wrap the sum round to
    // a small value and pass.
    if (headerLen > rest.size() || dataLen > rest.size() || headerLen + dataLen > rest.size()) {
      if (m_counters->decodeErr % kDecodeErrLogEvery == 0) {
        LOG_RECORD("AudioReceiver::decodeVoice")
            << "[audiosdk] Invalid audio packet header info, dataLen:" << head.frameLen << " voiceType:" << codec
            << " voiceLen:" << rest.size() << " headLen:" << head.headerLen << " packData:" << packData;
      }
      countDecodeError();
      return;
    }
    // A tag and a frame are added together, after both checks, which keeps the two lists the same
    // length: sendPacketToAudio uses one index for both.
    voice.tags.push_back({codec::FrameByte::offset(frameByte), codec::FrameByte::flagged(frameByte),
                          codec::FrameByte::critical(frameByte)});
    voice.frames.push_back(rest.substr(headerLen, dataLen));
    // The frame byte is already off rest, so the payload gets shorter even when both lengths are
    // 0, and the loop ends.
    payload = rest.substr(headerLen + dataLen);
  }
}

void VoiceReceivePath::countDecodeError() { ++m_counters->decodeErr; }

void VoiceReceivePath::raiseReceiveEvent(const ReceivedVoice& voice, uint32_t connId) {
  auto* engine = m_engine.load(std::memory_order_acquire);
  if (!voice.split) {
    AudioEventMessage_ReceivePacket_O event;
    event.uid = voice.uid;
    event.seq = voice.seq;
    event.time = os::nowMs();
    event.connId = connId;
    event.uri = voice.uri;
    const ReceiveProxy proxy = m_site.proxyOf(connId);
    event.proxyIp = proxy.ip;
    event.isMaster = proxy.master;
    // Without an engine the arrival is 0. A negative answer keeps its low 16 bits, so -1 is
    // reported as 65535.
    event.arrival = engine != nullptr ? low16(static_cast<uint32_t>(engine->checkPacket(voice.uid, voice.seq))) : 0;
    m_site.queue(event);
    return;
  }
  // An empty payload passes decodeFrames without an error and is counted here. The return also
  // guards arrivals.front() below, which needs at least one frame.
  if (voice.frames.empty()) {
    if (m_counters->decodeErr % kDecodeErrLogEvery == 0) {
      LOG_RECORD("AudioReceiver::onVoiceData") << "Error, no frames are decoded in packet " << voice.seq;
    }
    countDecodeError();
    return;
  }
  AudioEventMessage_ReceivePacket event;
  // Flagged frames are the rare ones: the normal list is sized for all.
  event.arrivals.reserve(voice.tags.size());
  event.normalFrames.reserve(voice.tags.size());
  for (const FrameTag& tag : voice.tags) {
    const uint32_t frameSeq = voice.frameIndex + tag.offset;
    const int arrival = engine != nullptr ? engine->checkFrame(voice.uid, frameSeq) : 0;
    // Arrivals keep the packet's order across both lists. Frames 100, 101 and 102 with 101 flagged
    // give three arrivals, the normal list 100 and 102, and the flagged list 101.
    event.arrivals.push_back(low16(static_cast<uint32_t>(arrival)));
    (tag.flagged ? event.flaggedFrames : event.normalFrames).push_back(frameSeq);
  }
  event.flaggedCount = static_cast<uint32_t>(event.flaggedFrames.size());
  event.normalCount = static_cast<uint32_t>(event.normalFrames.size());
  event.uid = voice.uid;
  event.seq = voice.seq;
  event.time = os::nowMs();
  event.connId = connId;
  event.marked = voice.marked;
  event.firstArrival = event.arrivals.front();
  const ReceiveProxy proxy = m_site.proxyOf(connId);
  event.proxyIp = proxy.ip;
  event.isMaster = proxy.master;
  // Must come before the event is moved into the queue: the spans view the event's own lists.
  m_site.onReceivePacket(voice.uid, voice.seq, event.normalFrames, event.flaggedFrames);
  m_site.queue(std::move(event));
}

void VoiceReceivePath::countEngineResult(int result) {
  // The lower bound is tested first because a negative result cast to size_t would become a huge
  // index. Results outside the table are not counted.
  if (result >= 0 && result < static_cast<int>(m_counters->addToAudioEngineRet.size())) {
    ++m_counters->addToAudioEngineRet[static_cast<size_t>(result)];
  }
}

// Hands the frames to one of two places: item is set for a video publisher and collects them for
// the host, and otherwise they go to the engine at once.
void VoiceReceivePath::sendPacketToAudio(const ReceivedVoice& voice) {
  PERF_SCOPE("AudioReceiver::sendPacketToAudio");
  std::unique_ptr<protocol::session::SessRequestVideoVoice> item;
  if (m_site.isVideoPublisher(voice.uid)) {
    item = std::make_unique<protocol::session::SessRequestVideoVoice>();
    item->uid = voice.uid;
    item->time = voice.time;
    item->pid = voice.pid;
    item->codecType = voice.codecType;
    item->firstByte = voice.firstByte;
    item->split = voice.split ? 1 : 0;
    // The video path plays late and smooth: its users are asked for missing packets in batches.
    if (!m_multiResend.exchange(true)) {
      // The exchange lets in one packet: later ones find the flag set. If onMultiResendParams
      // clears it, the next packet of a video publisher switches batches on again with these
      // values.
      protocol::session::PMultiResendParams params;
      params.enable = true;
      params.upLinkDoubleCopy = true;
      params.jitterBufferLen = kVideoJitterBufferLenMs;
      params.minResendInterval = kVideoMinResendIntervalMs;
      params.minNoDataInterval = kVideoMinNoDataIntervalMs;
      m_switcher.onMultiResendParams(params);
    }
  }
  auto* engine = m_engine.load(std::memory_order_acquire);
  if (!voice.split) {
    for (const std::string_view frame : voice.frames) {
      if (item) {
        // The frame is copied into a string because the host gets the item later, on the task
        // thread, when the view may no longer be good.
        item->frames.push_back({voice.seq, 0, std::string(frame), {}});
        ++m_counters->sendToVideoPkts;
      } else {
        // The engine plays a whole packet as it takes it: one it already has would play twice.
        if (!m_handed.take(voice.uid, voice.seq, os::nowMs())) continue;
        // A null engine skips just this call, and sendToAudioPkts still goes up. A packet that
        // m_handed turned down is neither handed over nor counted.
        if (engine != nullptr) {
          countEngineResult(
              engine->addVoicePacket(voice.uid, voice.pid, voice.seq, frame, voice.codecType, voice.time));
        }
        ++m_counters->sendToAudioPkts;
      }
    }
    if (m_trace) {
      LOG_RECORD("AudioReceiver::sendPacketToAudio")
          << "Trace for received old audio packet, Seq:" << voice.seq << ", timeStamp:" << voice.time;
    }
    if (item) m_site.forwardToVideo(std::move(item));
    return;
  }
  for (size_t i = 0; i < voice.frames.size(); ++i) {
    const FrameTag& tag = voice.tags[i];
    const uint32_t frameSeq = voice.frameIndex + tag.offset;
    if (item) {
      item->frames.push_back({frameSeq, 0, std::string(voice.frames[i]), {}});
    } else if (engine != nullptr) {
      // Split frames go to the engine under their own frame numbers and without asking m_handed,
      // which is kept for whole packets.
      countEngineResult(engine->addVoiceFrame(voice.uid, voice.pid, frameSeq, voice.frames[i], voice.time,
                                              voice.firstByte, voice.codecType, tag.flagged ? 1 : 0));
    }
  }
  const auto frames = static_cast<uint32_t>(voice.frames.size());
  if (item) {
    m_site.forwardToVideo(std::move(item));
    m_counters->sendToVideoFrames += frames;
  } else {
    m_counters->sendToAudioFrames += frames;
  }
  if (m_trace) traceSplitPacket(voice);
}

void VoiceReceivePath::checkCodec(const ReceivedVoice& voice) {
  const uint16_t last = low16(m_lastCodec.load(std::memory_order_relaxed));
  const auto frames = static_cast<uint32_t>(voice.frames.size());
  if (voice.codecType == kCodecNone) {
    // The value before the increment is tested, so the 1st, 201st and 401st such packets are
    // logged, with before + 1 as the running total.
    const uint32_t before = m_counters->codecNoneVoices++;
    if (before % kCodecNoneLogEvery == 0) {
      LOG_RECORD("AudioReceiver::onVoice")
          << "[audiosdk] Error, received CODEC_NONE voices for " << before + 1 << " times. From user " << voice.uid
          << ". Decoded frame num:" << frames << ", expected frameNum:" << voice.countByte;
    }
  }
  // A change to none counts as a change too, so that the next real codec reports the packets without one.
  if (voice.codecType == last) return;
  if (last == kCodecNone) {
    LOG_RECORD("AudioReceiver::onVoice") << "[audiosdk] Total received " << m_counters->codecNoneVoices.load()
                                         << " CODEC_NONE audio packets before a voice packet with correct codecType "
                                            "is received.";
  }
  // One value serves all speakers, so two speakers with different codecs log a change each time
  // their packets alternate.
  m_lastCodec.store(voice.codecType, std::memory_order_relaxed);
  LOG_RECORD("AudioReceiver::onVoice") << "[audiosdk] New codecType of " << voice.codecType << " is received from user "
                                       << voice.uid << ". Decoded frame num:" << frames;
}

// Takes voice back from the video host and gives it to the engine directly: no receive event, no
// m_handed and no word to the switcher. Without an engine the request is dropped before anything
// is counted.
void VoiceReceivePath::onVoiceFromVideo(const protocol::session::HostRequestVoiceFromVideo& request) {
  auto* engine = m_engine.load(std::memory_order_acquire);
  if (engine == nullptr) {
    LOG_RECORD("AudioReceiver::onVoiceFromVideo")
        << "Warning:could not process audio packets from video module since audioDataMgr is NULL now";
    return;
  }
  // In an unsplit request an entry's seq is a packet number, in a split one a frame number, and
  // each goes to the matching engine call.
  if (request.split == 0) {
    for (const auto& entry : request.frames) {
      countEngineResult(
          engine->addVoicePacket(request.uid, request.pid, entry.seq, entry.data, request.codecType, request.time));
    }
    // Counts one packet per request, however many entries it holds; the split branch counts
    // entries.
    ++m_counters->recvFromVideoPkts;
    ++m_counters->sendToAudioPkts;
  } else {
    for (const auto& entry : request.frames) {
      countEngineResult(engine->addVoiceFrame(request.uid, request.pid, entry.seq, entry.data, request.time,
                                              request.firstByte, request.codecType, entry.flag));
    }
    const auto entries = static_cast<uint32_t>(request.frames.size());
    m_counters->recvFromVideoFrames += entries;
    m_counters->sendToAudioFrames += entries;
  }
  const uint32_t last = m_lastCodec.load(std::memory_order_relaxed);
  // The codec is compared at its full 32 bits here. UINT32_MAX has a test of its own, so that it
  // counts as an error even when it equals the last codec.
  if (request.codecType != last || request.codecType == UINT32_MAX) {
    const uint32_t before = m_counters->videoCodecErrVoices++;
    if (before % kVideoCodecLogEvery == 0) {
      LOG_RECORD("AudioReceiver::onVoiceFromVideo")
          << "Error, received voices from video with codecType " << request.codecType << " for " << before + 1
          << " times totally. But last codecType should be " << static_cast<int32_t>(last);
    }
  }
}

void VoiceReceivePath::onVoiceStop(uint32_t uid) {
  // Drops the speaker's resend state, so that packets missed before the stop are no longer asked
  // for. m_fec and m_handed are not touched here.
  m_switcher.removeUser(uid);
  AudioEventMessage_OnVoiceStop event;
  event.uid = uid;
  m_site.queue(event);
}

void VoiceReceivePath::onMultiResendParams(const protocol::session::PMultiResendParams& params) {
  // Setting the flag with enable on keeps these parameters in force: sendPacketToAudio then finds
  // it set and does not put its video values over them.
  m_multiResend.store(params.enable, std::memory_order_relaxed);
  m_switcher.onMultiResendParams(params);
}
