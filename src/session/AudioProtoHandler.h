#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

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

  static void dispatch(const std::map<uint32_t, Handler>& table, AudioProtoHandler& self, IProtoPacket& packet);

  // At once, on the receiving thread.
  void onVoice(IProtoPacket& packet);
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
  std::map<uint32_t, Handler> m_immediate;
  std::map<uint32_t, Handler> m_onTaskThread;
  std::vector<uint32_t> m_hostUris;
  SpeakerTable m_speakers;
};
