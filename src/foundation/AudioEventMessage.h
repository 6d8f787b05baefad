#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace protocol::session {
struct PRecvAudioPktProcessStat;
}

/// What the voice path, the links and the statistics tell one another. Each kind travels on the signal of its `kId`,
/// and `id` tells a handler that serves several kinds which one it has. Messages are queued for the task thread unless
/// their comment names another way. Times are `os::nowMs`.
///
/// Nothing deletes a message through this base: a queued one travels by value in its task.
struct AudioEventMessage {
  uint32_t id = 0;
};

/// Gives a message kind its number.
template <uint32_t Id, class Base = AudioEventMessage>
struct NumberedEvent : Base {
  static constexpr uint32_t kId = Id;
  NumberedEvent() { this->id = Id; }
};

enum class Transport : uint32_t { kTcp = 1, kUdp = 2 };

enum class LinkState : uint32_t { kUp = 0, kClosed = 1 };

inline constexpr uint32_t kNoLinkId = UINT32_MAX;

// What the engine did with a packet or a frame.

struct AudioEventMessage_PlayOrLoss : AudioEventMessage {
  uint32_t uid = 0, seq = 0, time = 0;
  uint32_t jitterTime = 0;  ///< What the engine held of that speaker, in ms.
};

struct AudioEventMessage_PlayPacket : NumberedEvent<1, AudioEventMessage_PlayOrLoss> {};

struct AudioEventMessage_LossPacket : NumberedEvent<2, AudioEventMessage_PlayOrLoss> {
  uint8_t flag = 0;
};

struct AudioEventMessage_PlayFrame : NumberedEvent<3, AudioEventMessage_PlayOrLoss> {
  uint8_t flag = 0;        ///< As the engine reported it.
  uint32_t packetSeq = 0;  ///< 0 when the packet that carried the frame is not known.
};

struct AudioEventMessage_LossFrame : NumberedEvent<4, AudioEventMessage_PlayOrLoss> {
  bool found = false;
  uint32_t packetSeq = 0;
};

struct AudioEventMessage_DiscardFrame : NumberedEvent<5, AudioEventMessage_PlayOrLoss> {
  uint32_t packetSeq = 0;
};

/// The statistics tick, every ten seconds from 1. At once, on the task thread.
struct AudioEventMessage_TimeOut : NumberedEvent<6> {
  static constexpr uint32_t kTicksPerMinute = 6;
  uint32_t tick = 0;

  bool endsMinutes(uint32_t minutes) const { return tick % (minutes * kTicksPerMinute) == 0; }
};

// What arrived, and what was asked for again.

struct AudioEventMessage_CommonReceivePacket : AudioEventMessage {
  uint32_t uid = 0, seq = 0, time = 0, connId = 0;
};

/// A packet that is split into frames.
struct AudioEventMessage_ReceivePacket : NumberedEvent<7, AudioEventMessage_CommonReceivePacket> {
  uint32_t proxyIp = 0;
  bool isMaster = false, marked = false;
  std::vector<uint32_t> normalFrames, flaggedFrames;
  std::vector<uint16_t> arrivals;  ///< The engine's `checkFrame` answers, in the packet's order of frames.
  uint32_t flaggedCount = 0, normalCount = 0;
  uint16_t firstArrival = 0;
};

/// A packet that the engine takes whole.
struct AudioEventMessage_ReceivePacket_O : NumberedEvent<8, AudioEventMessage_CommonReceivePacket> {
  uint32_t uri = 0, proxyIp = 0;
  bool isMaster = false;
  uint16_t arrival = 0;  ///< The engine's `checkPacket` answer.
};

enum class ResendSource : uint8_t { kMulti = 0, kNormal = 1 };

struct ResendRange : AudioEventMessage {
  uint32_t uid = 0;
  uint32_t seq = 0;  ///< The multi policy gives the first packet asked for, the normal policy the one before it.
  uint32_t count = 0, time = 0;
};

struct AudioEventMessage_RequestResend : NumberedEvent<9, ResendRange> {
  ResendSource source = ResendSource::kMulti;
};

struct AudioEventMessage_RequestResend_O : NumberedEvent<10, ResendRange> {
  uint8_t unused = 0;
  ResendSource source = ResendSource::kMulti;
};

/// At once, on the thread that delivered the announcement.
struct AudioEventMessage_ReceiveIAmSpeaking : NumberedEvent<11> {
  uint32_t uid = 0, pid = 0, proxyIp = 0, firstSeq = 0;
};

struct AudioEventMessage_AudioClip : NumberedEvent<12> {};

/// Queued when the own voice starts; otherwise at once, on the thread that applies the length.
struct AudioEventMessage_JitterBufferAdjust : NumberedEvent<13> {
  int16_t appliedLen = -1;  ///< -1 leaves the length to the engine.
  uint16_t configuredLen = 0;
  bool startedSpeaking = false;
  uint8_t style = 0, codecRate = 0;
};

/// At once, on the task thread.
struct AudioEventMessage_RttJitterCal : NumberedEvent<14> {
  uint32_t uid = 0;
  uint16_t rtt = 0, jitterTime = 0;
};

struct AudioEventMessage_ClearDelay : NumberedEvent<17> {};

/// The first send of a voice packet. At once, on the sender thread.
struct AudioEventMessage_SendPacket : NumberedEvent<18> {};

struct AudioEventMessage_OnVoiceStop : NumberedEvent<21> {
  uint32_t uid = 0;
};

/// At once, on the task thread.
struct AudioEventMessage_LinkEvent : NumberedEvent<22> {
  uint32_t linkId = kNoLinkId;
  Transport transport = Transport::kTcp;
  LinkState state = LinkState::kUp;
};

struct AudioEventMessage_AudioStopByNet : NumberedEvent<23> {
  uint32_t value = 0;
};

struct AudioEventMessage_FECReceive : NumberedEvent<24> {
  uint32_t fromParity = 0;  ///< 1 for a parity packet, 0 for a voice packet that completed a recovery.
  uint32_t rebuilt = 0;
  uint32_t skipped = 0;  ///< 1 when the parity's tag jumped.
};

/// At once, on the sender thread.
struct AudioEventMessage_FECSent : NumberedEvent<25> {};

struct AudioStatMsg_SendFrame : NumberedEvent<26> {
  uint32_t flaggedCount = 0, normalCount = 0;
};

// What the jitter buffers decided.

struct AudioEventMessage_JitterBufferLen : NumberedEvent<27> {
  uint32_t sid = 0, uid = 0, frameLenMs = 0, bufferLenMs = 0;
};

enum class PrefetchReason : uint32_t { kDefaultMultiple = 0, kDefaultTimeDelay = 1, kBestDelay = 2, kConfigured = 4 };

struct AudioEventMessage_CalJitterBufferPrefetch : NumberedEvent<28> {
  PrefetchReason reason = PrefetchReason::kDefaultMultiple;
  uint32_t prefetchCount = 0, frameLenMs = 0, extra = 0, sid = 0, uid = 0;
};

/// The detail report listens for it, but no jitter buffer raises it.
struct AudioEventMessage_CtrlJitterAdjust : NumberedEvent<29> {
  uint32_t sid = 0, uid = 0, asked = 0, frameLenMs = 0, granted = 0;
};

enum class CallFlowKind : uint8_t { kClearDelay = 0, kDiscard = 1 };

struct AudioEventMessage_FuncCallCouters : NumberedEvent<30> {
  CallFlowKind kind = CallFlowKind::kClearDelay;
  uint32_t durationMs = 0;
  std::map<uint16_t, uint16_t> counts;  ///< By checkpoint.
};

/// A link in master mode has logged in.
struct AudioEventMessage_MPConnected : NumberedEvent<33> {
  uint32_t peerIp = 0;
  bool isTcp = false;
};

/// Carries whole proxy lists, and so has a header of its own.
struct AudioEventMessage_SignalMsg;

struct AudioEventMessage_UdpDownLink : NumberedEvent<35> {
  uint32_t svrSentCount = 0, clientRecvCount = 0;
};

/// At once, on the task thread.
struct AudioEventMessage_1MinRecvVoiceCounters : NumberedEvent<36> {
  protocol::session::PRecvAudioPktProcessStat* counters = nullptr;  ///< Valid during the emission only.
};

struct AudioEventMessage_ConnectToMP : NumberedEvent<37> {
  bool isTcp = false, isMaster = false;
  uint32_t peerIp = 0;
};

struct AudioEventMessage_MissGetOp : NumberedEvent<38> {
  uint32_t uid = 0, count = 0;
};
