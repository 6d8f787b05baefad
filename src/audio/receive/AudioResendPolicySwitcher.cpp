/*
 * Passes packets and control calls to the one current policy, under m_lock, and replaces that
 * policy when the server's parameters switch batching on or off. Speaker state is not carried
 * across a switch, so the first packet of each speaker afterwards only sets a new starting point.
 */
#include "audio/receive/AudioResendPolicySwitcher.h"

#include "audio/receive/AudioMultiResend.h"
#include "audio/receive/AudioNormalResend.h"
#include "protocol/Resend.h"

AudioResendPolicySwitcher::AudioResendPolicySwitcher(IResendChannel& channel)
    : m_channel(channel), m_policy(std::make_unique<AudioNormalResend>(channel)) {}

AudioResendPolicySwitcher::~AudioResendPolicySwitcher() {
  // stop takes m_lock itself, so it has to come before the guard.
  stop();
  const std::lock_guard guard(m_lock);
  m_multi = nullptr;
  m_policy.reset();
  m_mode = ResendMode::kNone;
}

void AudioResendPolicySwitcher::onVoice(uint32_t uid, uint32_t seq) {
  const std::lock_guard guard(m_lock);
  if (m_policy != nullptr) m_policy->onVoice(uid, seq);
}

void AudioResendPolicySwitcher::onQualityVoice(uint32_t uid, uint32_t seq, std::span<const uint32_t> frameSeqs) {
  const std::lock_guard guard(m_lock);
  if (m_policy != nullptr) m_policy->onQualityVoice(uid, seq, frameSeqs);
}

void AudioResendPolicySwitcher::removeUser(uint32_t uid) {
  const std::lock_guard guard(m_lock);
  if (m_policy != nullptr) m_policy->removeUser(uid);
}

void AudioResendPolicySwitcher::reset() {
  const std::lock_guard guard(m_lock);
  if (m_policy != nullptr) m_policy->reset();
}

void AudioResendPolicySwitcher::stop() {
  const std::lock_guard guard(m_lock);
  // The policy and the mode stay as they are, so a stopped batched policy still reports kMulti.
  if (m_policy != nullptr) m_policy->stop();
}

void AudioResendPolicySwitcher::setAudioEngine(protocol::audiosdk::IAudioEngine* engine) {
  // Locked, unlike the calls that only read the mode: the policy may be changing on the packet thread.
  const std::lock_guard guard(m_lock);
  m_engine = engine;
  if (m_policy != nullptr) m_policy->setAudioEngine(engine);
}

void AudioResendPolicySwitcher::onMultiResendParams(const protocol::session::PMultiResendParams& params) {
  const std::lock_guard guard(m_lock);
  if (m_multi == nullptr) {
    if (!params.enable) return;
    m_policy.reset();
    // The engine may have been set while the normal policy, which ignores it, was in place;
    // m_engine brings it here.
    auto multi = std::make_unique<AudioMultiResend>(m_channel, m_engine);
    multi->setParams(params);
    // Taken before the move below empties `multi`.
    m_multi = multi.get();
    m_policy = std::move(multi);
    m_mode = ResendMode::kMulti;
    return;
  }
  if (params.enable) {
    m_multi->setParams(params);
    return;
  }
  m_multi = nullptr;
  // The join happens under m_lock, so a round that waited for this lock would never end.
  m_policy = std::make_unique<AudioNormalResend>(m_channel);  // the batched policy joins its thread as it goes
  m_mode = ResendMode::kNormal;
}
