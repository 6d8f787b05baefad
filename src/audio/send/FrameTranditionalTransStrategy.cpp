/*
 * Collects whole units and sends them a packet at a time, reading the packet size anew at each
 * frame and flush, so a changed setting applies to units already held.
 */
#include "audio/send/FrameTranditionalTransStrategy.h"

#include "audio/send/ISenderChannel.h"
#include "protocol/Voice.h"

void FrameTranditionalTransStrategy::addFrame(const EncodedFrame& frame) {
  appendWholeUnit(m_units, frame);
  const size_t perPacket = framesPerPacket();
  if (perPacket == 0) return;
  while (m_units.size() >= perPacket) sendPacket(perPacket);
}

void FrameTranditionalTransStrategy::flush() {
  const size_t perPacket = framesPerPacket();
  // With 3 frames to a packet, 2 held units are dropped here, while 7 go as packets of 3, 3 and 1.
  if (perPacket == 0 || m_units.size() < perPacket) {
    m_units.clear();
    return;
  }
  while (!m_units.empty()) sendPacket(perPacket);
}

void FrameTranditionalTransStrategy::sendPacket(size_t count) {
  if (m_units.empty()) return;
  size_t missing = 0;
  if (count > m_units.size()) {
    missing = count - m_units.size();
    count = m_units.size();
  }
  SenderState& sender = state();
  protocol::session::VoiceChat voice;
  voice.codecType = static_cast<uint16_t>(sender.codecType);
  const std::string_view frames = m_units.front(count);
  if (missing != 0 && sender.channel.frameHeaderLen(sender.codecType) == 0) {
    // A fixed-size codec's frames are found by their size, so the packet keeps its length with silence.
    std::string& payload = sender.scratch;
    payload.assign(frames);
    // One unit of 20 bytes where 3 belong gets 2 * 20 zero bytes; this relies on units of equal
    // size.
    payload.append(missing * m_units.unit(0).size(), '\0');
    voice.data = protocol::session::VoiceBytes::borrow(payload);
  } else {
    voice.data = protocol::session::VoiceBytes::borrow(frames);
  }
  sender.channel.pushVoice(voice, sender.takeSeq());
  // The voice may borrow the units' own bytes, so they are dropped only after the push.
  m_units.dropFront(count);
}
