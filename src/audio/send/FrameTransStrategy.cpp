#include "audio/send/FrameTransStrategy.h"

#include <utility>

#include "audio/CodecFraming.h"
#include "audio/send/FrameUnits.h"
#include "audio/send/ISenderChannel.h"
#include "foundation/LogRecord.h"
#include "protocol/Voice.h"

namespace {

constexpr uint32_t kMaxFrameOffset = codec::FrameByte::kOffsetMask;

}  // namespace

void FrameTransStrategy::frame(const EncodedFrame& frame) {
  if (frame.codecType != m_state.codecType || frame.firstByte != m_state.firstByte) {
    flush();
    m_state.codecType = frame.codecType;
    m_state.firstByte = frame.firstByte;
    if (jumpsOnCodecChange()) m_state.jumpForFormChange();
  }
  addFrame(frame);
  if (!frame.flagged) m_state.channel.loopBackFrame(frame.frameIndex, frame.data, frame.codecType, frame.firstByte);
}

uint32_t FrameTransStrategy::framesPerPacket() { return m_state.channel.framesPerPacket(m_state.codecType); }

void FrameTransStrategy::appendSplitUnit(FrameUnits& units, const EncodedFrame& frame) {
  const bool critical = m_state.criticalThreshold != 0 && frame.criticality >= m_state.criticalThreshold;
  const uint8_t frameByte = codec::FrameByte::make(0, frame.flagged, critical);
  appendUnit(units, frame, &frameByte);
}

void FrameTransStrategy::appendWholeUnit(FrameUnits& units, const EncodedFrame& frame) {
  appendUnit(units, frame, nullptr);
}

void FrameTransStrategy::appendUnit(FrameUnits& units, const EncodedFrame& frame, const uint8_t* frameByte) {
  ISenderChannel& channel = m_state.channel;
  const uint32_t headerLen = channel.frameHeaderLen(frame.codecType);
  char* header = units.append(frame.frameIndex, frameByte, headerLen, frame.data);
  if (headerLen != 0) {
    channel.writeFrameHeader({reinterpret_cast<uint8_t*>(header), headerLen}, frame.codecType,
                             static_cast<uint32_t>(frame.data.size()));
  }
}

size_t FrameTransStrategy::sendSplitPacket(FrameUnits& units, FrameUnits& flagged, size_t count, uint32_t base,
                                           uint32_t stride, uint32_t lag) {
  if (count == 0 || units.empty()) return 0;
  if (count > units.size()) count = units.size();

  const auto isCritical = [](std::string_view unit) {
    return codec::FrameByte::critical(static_cast<uint8_t>(unit.front()));
  };
  protocol::session::VoiceChatEx voice;
  voice.firstByte = m_state.firstByte;
  voice.codecType = static_cast<uint16_t>(m_state.codecType);
  voice.frameIndex = base;
  voice.mode = m_state.strategyIndex;
  voice.packData = m_state.channel.packData();

  std::string& payload = m_state.scratch;
  // A frame byte gets its offset only here, from the base of the packet that carries it.
  const auto setOffset = [&payload](size_t at, uint32_t offset) {
    payload[at] = static_cast<char>((static_cast<uint8_t>(payload[at]) & ~codec::FrameByte::kOffsetMask) | offset);
  };
  payload.assign(units.front(count));
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    voice.marked = voice.marked || isCritical(units.unit(i));
    setOffset(at, (units.frameIndex(i) - base) & codec::FrameByte::kOffsetMask);
    at += units.unit(i).size();
  }

  // A flagged frame trails its normal neighbours, so it rides in the first packet whose frames reach past it. It is
  // the copy of the frame `lag` numbers back, and a listener numbers it from the base of the packet that carries it:
  // its offset is taken from that base here, and a copy that this base cannot number stays out.
  const uint32_t bound = base + static_cast<uint32_t>(count) * stride;
  size_t flaggedSeen = 0;
  size_t flaggedTaken = 0;
  for (; flaggedSeen < flagged.size() && flagged.frameIndex(flaggedSeen) < bound; ++flaggedSeen) {
    const uint32_t frameIndex = flagged.frameIndex(flaggedSeen);
    const uint32_t offset = frameIndex - lag - base;
    if (frameIndex < lag || offset > kMaxFrameOffset) {  // below the base, the offset wraps past 15
      logFlaggedLeftOut(frameIndex, base);
      continue;
    }
    const std::string_view unit = flagged.unit(flaggedSeen);
    payload.append(unit);
    setOffset(payload.size() - unit.size(), offset);
    voice.marked = voice.marked || isCritical(unit);
    ++flaggedTaken;
  }
  voice.count = static_cast<uint8_t>(count + flaggedTaken);
  voice.frames = protocol::session::VoiceBytes::borrow(payload);

  m_state.channel.pushQualityVoice(voice, m_state.takeSeq());
  units.dropFront(count);
  flagged.dropFront(flaggedSeen);
  m_state.channel.onFramesPacked(static_cast<uint32_t>(flaggedTaken), static_cast<uint32_t>(count));
  return count;
}

uint32_t FrameTransStrategy::splitBase(uint32_t frameIndex, uint32_t lag) {
  // A lag that the frame byte cannot span would leave even the first frame without a number: the packet then counts
  // from that frame, and carries no copy.
  return frameIndex < lag || lag > kMaxFrameOffset ? frameIndex : frameIndex - lag;
}

void FrameTransStrategy::closeBeforeOffsetPassesFrameByte(FrameUnits& units, FrameUnits& flagged, uint32_t& base,
                                                          uint32_t stride, uint32_t frameIndex, uint32_t lag) {
  const uint32_t offset = frameIndex - base;
  // A codec without packets holds its frames for the flush.
  if (units.empty() || offset <= kMaxFrameOffset || framesPerPacket() == 0) return;
  const size_t held = sendHeldAsFittingPackets(units, flagged, base, stride, lag);
  logOffsetCut(held, offset);
}

void FrameTransStrategy::flushSplit(FrameUnits& units, FrameUnits& flagged, uint32_t& base, uint32_t stride,
                                    uint32_t lag) {
  sendHeldAsFittingPackets(units, flagged, base, stride, lag);
  flagged.clear();
}

size_t FrameTransStrategy::sendHeldAsFittingPackets(FrameUnits& units, FrameUnits& flagged, uint32_t& base,
                                                    uint32_t stride, uint32_t lag) {
  // Frames held without packets of a set size may reach further than one packet can number: they go as packets whose
  // offsets fit, each opening where a packet of the frame path would.
  size_t fits = 0;
  while (!units.empty()) {
    fits = 0;
    while (fits < units.size() && units.frameIndex(fits) - base <= kMaxFrameOffset) ++fits;
    sendSplitPacket(units, flagged, fits, base, stride, lag);
    if (units.empty()) break;
    logOffsetCut(fits, units.frameIndex(0) - base);
    base = splitBase(units.frameIndex(0), lag);
  }
  return fits;
}

void FrameTransStrategy::logOffsetCut(size_t held, uint32_t offset) {
  if (std::exchange(m_state.offsetCutLogged, true)) return;
  LOG_RECORD("FrameTransStrategy::closeBeforeOffsetPassesFrameByte")
      << "Split packet closed after " << held << " frames, frames per packet " << framesPerPacket() << ": frame offset "
      << offset << " does not fit the frame byte";
}

void FrameTransStrategy::logFlaggedLeftOut(uint32_t frameIndex, uint32_t base) {
  if (std::exchange(m_state.flaggedLeftOutLogged, true)) return;
  LOG_RECORD("FrameTransStrategy::sendSplitPacket")
      << "Low bit rate frame " << frameIndex << " left out: packet base " << base << " cannot number it";
}
