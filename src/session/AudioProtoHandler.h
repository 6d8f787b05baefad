#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "platform/os/Relaxed.h"
#include "session/SpeakerTable.h"

class IProtoPacket;
class Voxtra;

/// Dispatches the channel's session packets by URI: the voice path and the proxy lists at once on the receiving
/// thread, the rest on the task thread. Also names the URIs that the host forwards.
class AudioProtoHandler {
 public:
  explicit AudioProtoHandler(Voxtra* owner);
  ~AudioProtoHandler();
  AudioProtoHandler(const AudioProtoHandler&) = delete;
  AudioProtoHandler& operator=(const AudioProtoHandler&) = delete;

  /// Any thread. The caller keeps the packet; one that the task thread handles is copied. A record that does not
  /// unpack is logged and dropped.
  void handle(IProtoPacket* packet);
  /// The task thread's half of `handle`.
  void handleOnTaskThread(IProtoPacket& packet);
  void handleClone(const IProtoPacket& packet);

  int getUriCount() const;
  void getUris(std::span<uint32_t> out) const;

 private:
  using Handler = void (AudioProtoHandler::*)(IProtoPacket&);

  /// Handlers by URI, sorted once, so that a packet's lookup is a search of one short array.
  class HandlerTable {
   public:
    HandlerTable(std::initializer_list<std::pair<uint32_t, Handler>> entries);
    /// Null for a URI without a handler.
    Handler find(uint32_t uri) const;

   private:
    std::vector<std::pair<uint32_t, Handler>> m_entries;
  };

  // At once, on the receiving thread.
  void onVoice(IProtoPacket& packet);
  /// Whether the store has the channel's first voice under this sid.
  bool hasFirstVoice(uint32_t sid);
  void onVoiceSAck(IProtoPacket& packet);
  void onFecData(IProtoPacket& packet);
  void onStopVoice(IProtoPacket& packet);
  void onIAmSpeaking(IProtoPacket& packet);
  void onProxyPacket(IProtoPacket& packet);
  // On the task thread.
  void onBroadcastVoice(IProtoPacket& packet);
  void onVoiceAckParams(IProtoPacket& packet);
  void onQualityVoiceAck(IProtoPacket& packet);
  void onResendVoice(IProtoPacket& packet);
  void onChatText(IProtoPacket& packet);
  void onChatText2(IProtoPacket& packet);
  void onBroadcastText(IProtoPacket& packet);
  void onP2pPing2(IProtoPacket& packet);
  void onP2pPingV3(IProtoPacket& packet);
  void onMultiResendParams(IProtoPacket& packet);
  void onMediaParam(IProtoPacket& packet);
  void onCanSpeak(IProtoPacket& packet);
  void onNotifySession(IProtoPacket& packet);

  void routeMediaParams(const std::map<uint16_t, uint32_t>& params);

  Voxtra* m_owner;
  HandlerTable m_immediate;
  HandlerTable m_onTaskThread;
  std::vector<uint32_t> m_hostUris;
  SpeakerTable m_speakers;
  // The sid whose first voice the store is known to have, read and written by the receiving threads; a value above
  // 32 bits while none is known.
  static constexpr uint64_t kNoSid = uint64_t{1} << 32;
  os::Relaxed<uint64_t> m_firstVoiceSid{kNoSid};
};
