#pragma once

#include <cstdint>

#include "foundation/AudioEventMessage.h"

namespace protocol::session {
struct PVoiceNak;
}

/// What the resend policies need of their channel: the requests they send, the host notice that follows them, the
/// own uid and the events that count what was asked for. The receiver implements it over the handler.
///
/// Every operation may run on the packet-delivering thread under the switcher's and a policy's lock, and on the
/// resend thread, also under a policy's lock. None may call back into the switcher or a policy.
class IResendChannel {
 public:
  virtual ~IResendChannel() = default;

  /// Asks again for one packet of a speaker whose packets come whole (the plain path), and tells the host.
  virtual void resendVoice(uint32_t uid, uint32_t seq) = 0;
  /// The same for a speaker whose packets come split into frames (the quality path).
  virtual void resendQualityVoice(uint32_t uid, uint32_t seq) = 0;

  /// Sends one copy of the NAK to the proxies; the policy decides how many copies go.
  virtual void sendNak(const protocol::session::PVoiceNak& nak) = 0;
  /// Tells the host that a resend was asked of `uid`.
  virtual void notifyResendAsked(uint32_t uid) = 0;

  /// The logged-in user; 0 while unknown.
  virtual uint32_t ownUid() = 0;

  /// Queues the message for the statistics and adds its count to the packets asked for again.
  virtual void onResendRequested(const AudioEventMessage_RequestResend& request) = 0;
  virtual void onResendRequested(const AudioEventMessage_RequestResend_O& request) = 0;
};

/// Tells the channel that `count` packets of `uid` from `seq` on were asked for again: event 9 for a speaker whose
/// packets come split into frames, event 10 for one whose packets come whole.
inline void reportResendRequest(IResendChannel& channel, bool quality, uint32_t uid, uint32_t seq, uint32_t count,
                                uint32_t now, ResendSource source) {
  const auto send = [&](auto request) {
    request.uid = uid;
    request.seq = seq;
    request.count = count;
    request.time = now;
    request.source = source;
    channel.onResendRequested(request);
  };
  if (quality) {
    send(AudioEventMessage_RequestResend{});
  } else {
    send(AudioEventMessage_RequestResend_O{});
  }
}
