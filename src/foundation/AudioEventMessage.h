#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace protocol::session {
struct PRecvAudioPktProcessStat;
}

/// What the voice path, the links and the statistics tell one another. Each kind travels on the signal of its `kId`.
/// Messages are queued for the task thread unless their comment names another way. Times are `os::nowMs`.
struct AudioEventMessage {};

enum class Transport : uint32_t { kTcp = 1, kUdp = 2 };

enum class LinkState : uint32_t { kUp = 0, kClosed = 1 };

inline constexpr uint32_t kNoLinkId = UINT32_MAX;

// What the engine did with a packet or a frame.

struct AudioEventMessage_PlayOrLoss : AudioEventMessage {
  uint32_t uid = 0, seq = 0, time = 0;
  uint32_t jitterTime = 0;  ///< What the engine held of that speaker, in ms.
};

struct AudioEventMessage_PlayPacket : AudioEventMessage_PlayOrLoss {
  static constexpr uint32_t kId = 1;
};

struct AudioEventMessage_LossPacket : AudioEventMessage_PlayOrLoss {
  static constexpr uint32_t kId = 2;
  uint8_t flag = 0;
};

struct AudioEventMessage_PlayFrame : AudioEventMessage_PlayOrLoss {
  static constexpr uint32_t kId = 3;
  uint8_t flag = 0;        ///< Set for a low-bit-rate frame.
  uint32_t packetSeq = 0;  ///< 0 unless this frame completed its packet.
};

struct AudioEventMessage_LossFrame : AudioEventMessage_PlayOrLoss {
  static constexpr uint32_t kId = 4;
  bool found = false;
  uint32_t packetSeq = 0;
};

struct AudioEventMessage_DiscardFrame : AudioEventMessage_PlayOrLoss {
  static constexpr uint32_t kId = 5;
  uint32_t packetSeq = 0;
};

/// The statistics tick, every ten seconds from 1. At once, on the task thread.
struct AudioEventMessage_TimeOut : AudioEventMessage {
  static constexpr uint32_t kId = 6;
  static constexpr uint32_t kTicksPerMinute = 6;
  uint32_t tick = 0;

  bool endsMinutes(uint32_t minutes) const { return tick % (minutes * kTicksPerMinute) == 0; }
};

// What arrived, and what was asked for again.

struct AudioEventMessage_CommonReceivePacket : AudioEventMessage {
  uint32_t uid = 0, seq = 0, time = 0, connId = 0;
};

/// A packet that is split into frames.
struct AudioEventMessage_ReceivePacket : AudioEventMessage_CommonReceivePacket {
  static constexpr uint32_t kId = 7;
  uint32_t proxyIp = 0;
  bool isMaster = false, marked = false;
  std::vector<uint32_t> normalFrames, flaggedFrames;
  std::vector<uint16_t> arrivals;  ///< The engine's `checkFrame` answers, in the packet's order of frames.
  uint32_t flaggedCount = 0, normalCount = 0;
  uint16_t firstArrival = 0;
};

/// A packet that the engine takes whole.
struct AudioEventMessage_ReceivePacket_O : AudioEventMessage_CommonReceivePacket {
  static constexpr uint32_t kId = 8;
  uint32_t uri = 0, proxyIp = 0;
  bool isMaster = false;
  uint16_t arrival = 0;  ///< The engine's `checkPacket` answer.
};

enum class ResendSource : uint8_t { kMulti = 0, kNormal = 1 };

struct ResendRange : AudioEventMessage {
  uint32_t uid = 0;
  uint32_t seq = 0;  ///< The multi policy gives the first packet asked for, the normal policy the one before it.
  uint32_t count = 0, time = 0;
  ResendSource source = ResendSource::kMulti;
};

struct AudioEventMessage_RequestResend : ResendRange {
  static constexpr uint32_t kId = 9;
};

struct AudioEventMessage_RequestResend_O : ResendRange {
  static constexpr uint32_t kId = 10;
};

/// At once, on the thread that delivered the announcement.
struct AudioEventMessage_ReceiveIAmSpeaking : AudioEventMessage {
  static constexpr uint32_t kId = 11;
  uint32_t uid = 0, pid = 0, proxyIp = 0, firstSeq = 0;
};

struct AudioEventMessage_AudioClip : AudioEventMessage {
  static constexpr uint32_t kId = 12;
};

/// Queued when the own voice starts; otherwise at once, on the thread that applies the length.
struct AudioEventMessage_JitterBufferAdjust : AudioEventMessage {
  static constexpr uint32_t kId = 13;
  int16_t appliedLen = -1;  ///< -1 leaves the length to the engine.
  uint16_t configuredLen = 0;
  bool startedSpeaking = false;
  uint8_t style = 0, codecRate = 0;
};

/// At once, on the task thread.
struct AudioEventMessage_RttJitterCal : AudioEventMessage {
  static constexpr uint32_t kId = 14;
  uint32_t uid = 0;
  uint16_t rtt = 0, jitterTime = 0;
};

struct AudioEventMessage_ClearDelay : AudioEventMessage {
  static constexpr uint32_t kId = 17;
};

/// The first send of a voice packet. At once, on the sender thread.
struct AudioEventMessage_SendPacket : AudioEventMessage {
  static constexpr uint32_t kId = 18;
};

struct AudioEventMessage_OnVoiceStop : AudioEventMessage {
  static constexpr uint32_t kId = 21;
  uint32_t uid = 0;
};

/// At once, on the task thread.
struct AudioEventMessage_LinkEvent : AudioEventMessage {
  static constexpr uint32_t kId = 22;
  uint32_t linkId = kNoLinkId;
  Transport transport = Transport::kTcp;
  LinkState state = LinkState::kUp;
};

struct AudioEventMessage_AudioStopByNet : AudioEventMessage {
  static constexpr uint32_t kId = 23;
  uint32_t value = 0;
};

struct AudioEventMessage_FECReceive : AudioEventMessage {
  static constexpr uint32_t kId = 24;
  uint32_t fromParity = 0;  ///< 1 for a parity packet, 0 for a voice packet that completed a recovery.
  uint32_t rebuilt = 0;
  uint32_t skipped = 0;  ///< 1 when the parity's tag jumped.
};

/// At once, on the sender thread.
struct AudioEventMessage_FECSent : AudioEventMessage {
  static constexpr uint32_t kId = 25;
};

struct AudioStatMsg_SendFrame : AudioEventMessage {
  static constexpr uint32_t kId = 26;
  uint32_t flaggedCount = 0, normalCount = 0;
};

// What the jitter buffers decided.

struct AudioEventMessage_JitterBufferLen : AudioEventMessage {
  static constexpr uint32_t kId = 27;
  uint32_t sid = 0, uid = 0, frameLenMs = 0, bufferLenMs = 0;
};

enum class PrefetchReason : uint32_t { kDefaultMultiple = 0, kDefaultTimeDelay = 1, kBestDelay = 2, kConfigured = 4 };

struct AudioEventMessage_CalJitterBufferPrefetch : AudioEventMessage {
  static constexpr uint32_t kId = 28;
  PrefetchReason reason = PrefetchReason::kDefaultMultiple;
  uint32_t prefetchCount = 0, frameLenMs = 0, extra = 0, sid = 0, uid = 0;
};

/// The detail report listens for it, but no jitter buffer raises it.
struct AudioEventMessage_CtrlJitterAdjust : AudioEventMessage {
  static constexpr uint32_t kId = 29;
  uint32_t sid = 0, uid = 0, asked = 0, frameLenMs = 0, granted = 0;
};

enum class CallFlowKind : uint8_t { kClearDelay = 0, kDiscard = 1 };

struct AudioEventMessage_FuncCallCouters : AudioEventMessage {
  static constexpr uint32_t kId = 30;
  CallFlowKind kind = CallFlowKind::kClearDelay;
  uint32_t durationMs = 0;
  std::map<uint16_t, uint16_t> counts;  ///< By checkpoint.
};

/// A link in master mode has logged in.
struct AudioEventMessage_MPConnected : AudioEventMessage {
  static constexpr uint32_t kId = 33;
  uint32_t peerIp = 0;
  bool isTcp = false;
};

/// Carries whole proxy lists, and so has a header of its own.
struct AudioEventMessage_SignalMsg;

struct AudioEventMessage_UdpDownLink : AudioEventMessage {
  static constexpr uint32_t kId = 35;
  uint32_t svrSentCount = 0, clientRecvCount = 0;
};

/// At once, on the task thread.
struct AudioEventMessage_1MinRecvVoiceCounters : AudioEventMessage {
  static constexpr uint32_t kId = 36;
  protocol::session::PRecvAudioPktProcessStat* counters = nullptr;  ///< Valid during the emission only.
};

struct AudioEventMessage_ConnectToMP : AudioEventMessage {
  static constexpr uint32_t kId = 37;
  bool isTcp = false, isMaster = false;
  uint32_t peerIp = 0;
};

struct AudioEventMessage_MissGetOp : AudioEventMessage {
  static constexpr uint32_t kId = 38;
  uint32_t uid = 0, count = 0;
};
