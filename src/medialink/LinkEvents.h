#pragma once

#include <cstdint>

#include "foundation/AudioEventMessage.h"

class AudioLinkComp;

/// What a link's network thread saw, carried to the task thread. The connection id tells a stale event from one of
/// the link's current connection.
struct LinkThreadEvent {
  enum class Type : uint32_t { kConnected = 0, kLoggedIn = 1, kError = 2, kClosed = 3, kRejected = 7 };

  Type type = Type::kClosed;
  uint32_t linkId = kNoLinkId;
  uint32_t connId = 0;
  Transport transport = Transport::kTcp;
  /// Stamped by the manager when it queues the event.
  uint32_t time = 0;
};

/// A transport of a comp came up (logged in) or closed; the operations and policies move on these.
struct ETLinkEvent {
  /// Null when the comp raised it; the manager finds the comp by its id.
  AudioLinkComp* comp = nullptr;
  uint32_t linkId = kNoLinkId;
  Transport transport = Transport::kTcp;
  LinkState state = LinkState::kUp;
};
