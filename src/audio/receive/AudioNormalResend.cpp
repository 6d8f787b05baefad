/*
 * Tracks the newest number of each speaker and asks for a gap once, when the packet after it
 * arrives. onPacket then moves the newest on whether or not it asked, so a gap is not looked at a
 * second time. The table and the requests made through askFor are both under m_lock.
 */
#include "audio/receive/AudioNormalResend.h"

#include "audio/receive/IResendChannel.h"
#include "audio/receive/ResendSeq.h"
#include "foundation/LogRecord.h"
#include "platform/os/Clock.h"

AudioNormalResend::AudioNormalResend(IResendChannel& channel) : m_channel(channel) {}

void AudioNormalResend::onVoice(uint32_t uid, uint32_t seq) { onPacket(uid, seq, false); }

void AudioNormalResend::onQualityVoice(uint32_t uid, uint32_t seq, std::span<const uint32_t> /*frameSeqs*/) {
  onPacket(uid, seq, true);
}

void AudioNormalResend::removeUser(uint32_t uid) {
  const std::lock_guard guard(m_lock);
  m_speakers.erase(uid);
}

void AudioNormalResend::onPacket(uint32_t uid, uint32_t seq, bool quality) {
  seq = resendseq::original(seq);
  const std::lock_guard guard(m_lock);
  const auto [it, isNew] = m_speakers.try_emplace(uid, Speaker{.lastSeq = seq});
  if (isNew) return;
  Speaker& speaker = it->second;

  if (seq > speaker.lastSeq) {
    speaker.behind = 0;
    const uint32_t missing = resendseq::missingBetween(speaker.lastSeq, seq);
    // A gap of 20 gives 20 requests, one of 21 gives none.
    if (missing >= 1 && missing <= kMaxMissing) askFor(uid, speaker.lastSeq, missing, quality);
    speaker.lastSeq = seq;
    return;
  }
  // seq is not above lastSeq here, so the difference cannot wrap. With 5000 as the newest, 4000
  // passes as late and 3999 counts as behind.
  if (speaker.lastSeq - seq <= kLateWindow) return;
  // Late packets in between leave the count alone; only one above the newest clears it. The tenth
  // packet far behind becomes the new newest.
  if (++speaker.behind < kBehindBeforeRestart) return;
  LOG_RECORD("AudioNormalResend::onPacket") << "reset seq from " << speaker.lastSeq << " to " << seq;
  speaker.behind = 0;
  speaker.lastSeq = seq;
}

void AudioNormalResend::askFor(uint32_t uid, uint32_t lastSeq, uint32_t missing, bool quality) {
  // Counted, not compared, so that no end can wrap past the other.
  for (uint32_t i = 1; i <= missing; ++i) {
    const uint32_t seq = lastSeq + i * resendseq::kStep;
    if (quality) {
      m_channel.resendQualityVoice(uid, seq);
    } else {
      m_channel.resendVoice(uid, seq);
    }
  }
  reportResendRequest(m_channel, quality, uid, lastSeq, missing, os::nowMs(), ResendSource::kNormal);
}
