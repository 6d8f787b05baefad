#pragma once

#include <memory>

#include "protocol/Voice.h"

/// One packet of the send history, as the queue hands out a copy of it for a resend. Every send form (plain, quality,
/// packed and broadcast voice) is a `PChatVoice`, so a resend can renumber it without knowing the form.
struct VoiceQueueEntry {
  std::unique_ptr<protocol::session::PChatVoice> record;
};
