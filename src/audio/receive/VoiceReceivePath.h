#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "audio/fec/ReceiverFecCache.h"
#include "audio/receive/AudioResendPolicySwitcher.h"
#include "audio/receive/HandedPackets.h"
#include "audio/receive/ReceivedVoice.h"
#include "protocol/StatisticsTracking.h"

class IReceiveSite;
class IResendChannel;

namespace protocol::audiosdk {
class IAudioEngine;
}

namespace protocol::session {
struct HostRequestVoiceFromVideo;
struct PMultiResendParams;
}  // namespace protocol::session

/// The receive half of a channel's voice, apart from the channel itself: parity recovery, the voice records, the
/// split into frames, the engine or the video path, the receive events and the resend policy.
///
/// Threads: `onData` on the packet-delivering thread, serialised by the caller; the rest from the session's threads.
/// The engine pointer and the flags are atomic; the parity cache and the scratch buffers belong to `onData`.
class VoiceReceivePath {
 public:
  /// The video path's fixed resend parameters, which a video publisher's first packet switches on.
  static constexpr uint32_t kVideoJitterBufferLenMs = 1000;
  static constexpr uint32_t kVideoMinResendIntervalMs = 150;
  static constexpr uint32_t kVideoMinNoDataIntervalMs = 200;

  /// Both outlive the path. Counts into its own block until `setCounters` names another.
  VoiceReceivePath(IReceiveSite& site, IResendChannel& resend);
  VoiceReceivePath(const VoiceReceivePath&) = delete;
  VoiceReceivePath& operator=(const VoiceReceivePath&) = delete;

  /// Not owned; it outlives the path.
  void setCounters(protocol::session::PRecvAudioPktProcessStat* counters) { m_counters = counters; }
  /// Logs the path of every packet.
  void setTrace(bool trace) { m_trace = trace; }
  void setAudioEngine(protocol::audiosdk::IAudioEngine* engine);

  /// A voice packet or parity datum: its URI, body and connection. Throws tav::UnpackError for a record that does not
  /// unpack, "invalid uri" for a URI that carries no voice; a packet rebuilt from parity that does not unpack is
  /// logged and given up alone.
  void onData(uint32_t uri, std::string_view body, uint32_t connId);
  void onVoiceFromVideo(const protocol::session::HostRequestVoiceFromVideo& request);
  void onVoiceStop(uint32_t uid);
  void reset() { m_switcher.reset(); }
  void close() { m_switcher.stop(); }
  void onMultiResendParams(const protocol::session::PMultiResendParams& params);
  bool isMultiResend() const { return m_switcher.getMode() == ResendMode::kMulti; }
  /// -1 before the first packet; a packet without a codec leaves 0xFFFF.
  int32_t getLastCodecType() const { return static_cast<int32_t>(m_lastCodec.load(std::memory_order_relaxed)); }

 private:
  void onParity(std::string_view body, uint32_t connId);
  void onRebuilt(std::span<const std::string_view> rebuilt, uint32_t connId);
  void onVoiceData(ReceivedVoice& voice, uint32_t connId);
  void onVoice(const ReceivedVoice& voice);
  void decode(ReceivedVoice& voice);
  void decodeFrames(ReceivedVoice& voice, std::string_view payload, bool packData);
  void countDecodeError();
  void raiseReceiveEvent(const ReceivedVoice& voice, uint32_t connId);
  void sendPacketToAudio(const ReceivedVoice& voice);
  void checkCodec(const ReceivedVoice& voice);
  void countEngineResult(int result);
  std::string_view packForParity(uint32_t uri, std::string_view record);

  IReceiveSite& m_site;
  AudioResendPolicySwitcher m_switcher;
  std::atomic<protocol::audiosdk::IAudioEngine*> m_engine{nullptr};
  std::atomic<uint32_t> m_lastCodec{UINT32_MAX};
  std::atomic<bool> m_multiResend{false};
  bool m_trace = false;
  protocol::session::PRecvAudioPktProcessStat m_ownCounters;
  protocol::session::PRecvAudioPktProcessStat* m_counters = &m_ownCounters;

  // Only `onData` touches these.
  ReceiverFecCache m_fec;
  tav::BlockBuffer m_parityScratch;
  std::vector<uint32_t> m_frameSeqs;
  HandedPackets m_handed;
  // The packet in hand, reused so that its lists of frames keep their storage from one packet to the next.
  ReceivedVoice m_voice;
};
