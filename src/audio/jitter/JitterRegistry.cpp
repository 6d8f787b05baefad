/*
 * Keeps the settings of each channel with pointers to its live buffers, and passes a changed
 * setting on to those buffers while holding the registry's lock. Setters that take only a channel
 * number create the entry when it is missing, whereas calls made for one buffer first check that
 * the channel still holds it. Since buffers are called under this lock, a buffer must not call in
 * here while holding its own.
 */
#include "audio/jitter/JitterRegistry.h"

#include <algorithm>

#include "audio/jitter/CAudioJitterBuffer.h"
#include "audio/jitter/JitterDelayControl.h"
#include "foundation/LogRecord.h"

JitterRegistry& JitterRegistry::instance() {
  static JitterRegistry registry;
  return registry;
}

// Compares addresses only, so the buffer itself is not touched.
bool JitterRegistry::Channel::holds(const CAudioJitterBuffer& buffer) const {
  return std::find(buffers.begin(), buffers.end(), &buffer) != buffers.end();
}

JitterRegistry::Channel* JitterRegistry::channelOf(uint32_t sid, const CAudioJitterBuffer& buffer) {
  // Uses find, since indexing the map would bring a cleared channel back.
  const auto it = m_channels.find(sid);
  return it != m_channels.end() && it->second.holds(buffer) ? &it->second : nullptr;
}

void JitterRegistry::add(uint32_t sid, CAudioJitterBuffer& buffer) {
  const std::lock_guard guard(m_lock);
  // Settings made before the channel had a buffer are already waiting in this entry; otherwise it
  // starts from the defaults.
  Channel& channel = m_channels[sid];
  channel.buffers.push_back(&buffer);
  // Entering the buffer and applying the settings under one lock leaves no gap: a change made on
  // another thread is either in the channel already or reaches the buffer through the setter's
  // loop.
  buffer.applyChannel(channel);
  LOG_RECORD("CAudioJitterBuffer::addJitter4Sid") << "JitterBuffer created for sid " << sid << ", prefetchCount is "
                                                  << channel.savedPrefetch << ", switchFlags:" << channel.switchFlags;
}

void JitterRegistry::remove(uint32_t sid, const CAudioJitterBuffer& buffer, uint32_t uid) {
  const std::lock_guard guard(m_lock);
  // Once this has run, no setter reaches the buffer, so it must happen before the buffer is gone.
  // The channel's entry stays even without buffers, and its settings and best delays serve the
  // next one.
  if (Channel* channel = channelOf(sid, buffer)) std::erase(channel->buffers, &buffer);
  LOG_RECORD("CAudioJitterBuffer::removeJitter4Sid") << "JitterBuffer destroyed of sid " << sid << " uid " << uid;
}

void JitterRegistry::clear(uint32_t sid) {
  const std::lock_guard guard(m_lock);
  // Only the pointers go, not the buffers. A later add under the same number starts from the
  // defaults, and the buffers held before are not entered again.
  m_channels.erase(sid);
  LOG_RECORD("CAudioJitterBuffer::clearJitters4Sid") << "Cleared jitter info for sid " << sid;
}

void JitterRegistry::setSwitchFlags(uint32_t sid, uint32_t flags) {
  const std::lock_guard guard(m_lock);
  Channel& channel = m_channels[sid];
  // An unchanged word can stop here, since buffers in the list were given the channel's settings
  // when they were added.
  if (channel.switchFlags == flags) return;
  channel.switchFlags = flags;
  for (CAudioJitterBuffer* buffer : channel.buffers) buffer->applySwitchFlags(flags);
  LOG_RECORD("CAudioJitterBuffer::setSwitchFlags4Sid") << "Enable JitterBuffer flags of sid " << sid << " to " << flags;
}

void JitterRegistry::setLowLostParams(uint32_t sid, uint32_t word) {
  const std::lock_guard guard(m_lock);
  Channel& channel = m_channels[sid];
  if (channel.lowLostWord == word) return;
  channel.lowLostWord = word;
  for (CAudioJitterBuffer* buffer : channel.buffers) buffer->applyLowLost(word);
  LOG_RECORD("CAudioJitterBuffer::setLowLostParams4Sid")
      << "modify JitterBuffer lowlost params of sid " << sid << " to " << word;
}

// The caller must hold m_lock.
void JitterRegistry::saveLocked(uint32_t sid, Channel& channel, uint32_t count) {
  if (channel.savedPrefetch == count) return;
  channel.savedPrefetch = count;
  LOG_RECORD("CAudioJitterBuffer::savePrefetchCount4Sid")
      << "Saved prefetch count setting of sid " << sid << " to " << count;
}

void JitterRegistry::savePrefetchCount(uint32_t sid, uint32_t count) {
  const std::lock_guard guard(m_lock);
  // This only stores the count; unlike setPrefetchCount, it does not tell the buffers, which get
  // it through prefetchInputs.
  saveLocked(sid, m_channels[sid], count);
}

void JitterRegistry::savePrefetchCountFor(uint32_t sid, const CAudioJitterBuffer& buffer, uint32_t count) {
  const std::lock_guard guard(m_lock);
  if (Channel* channel = channelOf(sid, buffer)) saveLocked(sid, *channel, count);
}

void JitterRegistry::setPrefetchCount(uint32_t sid, uint32_t count) {
  const std::lock_guard guard(m_lock);
  Channel& channel = m_channels[sid];
  bool changed = false;
  // The |= does not short-circuit, so every buffer gets the count even after one has reported a
  // change; a logical or would stop at the first. A channel without buffers reports no change, and
  // the count is then not saved.
  for (CAudioJitterBuffer* buffer : channel.buffers) changed |= buffer->applyPrefetchCount(count);
  // What each buffer would have saved for itself, saved once.
  if (changed) saveLocked(sid, channel, count);
}

void JitterRegistry::setStreamType(uint32_t sid, uint32_t type) {
  const std::lock_guard guard(m_lock);
  Channel& channel = m_channels[sid];
  if (channel.streamType != type) {
    channel.streamType = type;
    for (CAudioJitterBuffer* buffer : channel.buffers) buffer->applyStreamType(type);
  }
  LOG_RECORD("CAudioJitterBuffer::setStreamType4Sid") << "setStreamType " << type;
}

void JitterRegistry::setBestDelayLocked(uint32_t sid, Channel& channel, uint32_t uid, uint32_t delayMs) {
  // A best delay of 0 stands for no sample yet, so a zero sample must not be blended in.
  if (delayMs == 0) return;
  SpeakerDelay& speaker = channel.bestDelays[uid];
  const uint32_t old = speaker.bestMs;
  ++speaker.changes;
  speaker.bestMs = jitter_rules::blendBestDelay(old, delayMs);
  // Measures the sample against the old best, not the step taken: from 100, a sample of 160 gives
  // a best of 140 but a moved of 60, which is logged. The larger is put first because the values
  // are unsigned.
  const uint32_t moved = delayMs > old ? delayMs - old : old - delayMs;
  // Samples may come often, so only every tenth change or a large jump is logged.
  if (speaker.changes % 10 == 0 || moved > 50) {
    LOG_RECORD("CAudioJitterBuffer::setBestDelay4Sid")
        << "Current best JitterBufferDelay of sid " << sid << "/uid " << uid << " from " << old << " to "
        << speaker.bestMs << ", changed times:" << speaker.changes;
  }
}

void JitterRegistry::setBestDelay(uint32_t sid, uint32_t uid, uint32_t delayMs) {
  const std::lock_guard guard(m_lock);
  setBestDelayLocked(sid, m_channels[sid], uid, delayMs);
}

void JitterRegistry::setBestDelayFor(uint32_t sid, const CAudioJitterBuffer& buffer, uint32_t uid, uint32_t delayMs) {
  const std::lock_guard guard(m_lock);
  // Unlike setBestDelay, this adds no channel entry, so a buffer that was let go cannot revive
  // one.
  if (Channel* channel = channelOf(sid, buffer)) setBestDelayLocked(sid, *channel, uid, delayMs);
}

JitterRegistry::PrefetchInputs JitterRegistry::prefetchInputs(uint32_t sid, const CAudioJitterBuffer& buffer,
                                                              uint32_t uid) {
  const std::lock_guard guard(m_lock);
  const Channel* channel = channelOf(sid, buffer);
  // Zeroes make choosePrefetch fall through to its defaults.
  if (channel == nullptr) return {};
  const auto speaker = channel->bestDelays.find(uid);
  // Asking about an unknown speaker adds no entry for it. The figures are returned by value, so
  // they remain usable after the lock is released.
  return {channel->savedPrefetch, speaker != channel->bestDelays.end() ? speaker->second.bestMs : 0};
}
