#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

class Voxtra;

namespace protocol::session {
struct HostRequest;
}

/// The host's requests to a channel, by type. The host's thread; nothing that a request carries throws back into the
/// host.
class AudioReqHandler {
 public:
  explicit AudioReqHandler(Voxtra* owner);
  ~AudioReqHandler();
  AudioReqHandler(const AudioReqHandler&) = delete;
  AudioReqHandler& operator=(const AudioReqHandler&) = delete;

  void handle(const protocol::session::HostRequest* request);
  int getRequestTypeCount() const;
  /// In ascending order, as many as `out` holds.
  void getRequestTypes(std::span<uint32_t> out) const;

 private:
  using Handler = void (AudioReqHandler::*)(const protocol::session::HostRequest&);

  /// Whether a text fits its 16-bit length; logs the refusal.
  static bool fitsStr16(const std::string& text);

  void onSendPacket(const protocol::session::HostRequest& request);
  void onInjectPacket(const protocol::session::HostRequest& request);
  void onSendText(const protocol::session::HostRequest& request);
  void onBroadcastText(const protocol::session::HostRequest& request);
  void onResetRtt(const protocol::session::HostRequest& request);
  void onBroadcastReceivers(const protocol::session::HostRequest& request);
  void onNoBroadcastReceivers(const protocol::session::HostRequest& request);
  void onUdpLinkTimeouts(const protocol::session::HostRequest& request);
  void onVideoPublishers(const protocol::session::HostRequest& request);
  void onVideoPublishing(const protocol::session::HostRequest& request);
  void onVoiceFromVideo(const protocol::session::HostRequest& request);
  void onUserQuery(const protocol::session::HostRequest& request);

  Voxtra* m_owner;
  std::map<uint32_t, Handler> m_handlers;
};
