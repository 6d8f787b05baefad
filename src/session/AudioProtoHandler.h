#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

class IProtoPacket;
class Voxtra;

/// Dispatches the channel's session packets by URI: the voice path and the proxy lists at once on the receiving
/// thread, the rest on the task thread. Also names the URIs that the host forwards.
class AudioProtoHandler {
 public:
  explicit AudioProtoHandler(Voxtra* owner);
  ~AudioProtoHandler();

  /// Any thread. The caller keeps the packet; a record that does not unpack is logged and dropped.
  void handle(IProtoPacket* packet);

  int getUriCount() const;
  void getUris(std::span<uint32_t> out) const;

  // The handlers that other parts reach.
  void onVoice(const IProtoPacket& packet);
  void onIAmSpeaking(const IProtoPacket& packet);
  void onMediaParam(const IProtoPacket& packet);
  void onNotifySession(const IProtoPacket& packet);
  void onP2pPingV3(const IProtoPacket& packet);

 private:
  using Handler = void (AudioProtoHandler::*)(const IProtoPacket&);

  Voxtra* m_owner;
  std::map<uint32_t, Handler> m_immediate;
  std::map<uint32_t, Handler> m_onTaskThread;
  std::vector<uint32_t> m_hostUris;
  // The first sequence of each speaker's talk, as last announced; only the speaking handler touches it.
  std::map<uint32_t, uint32_t> m_speakers;
};
