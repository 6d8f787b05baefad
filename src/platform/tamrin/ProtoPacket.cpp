#include "platform/tamrin/ProtoPacket.h"

#include <optional>

#include "platform/tamrin/Framing.h"
#include "platform/tav/BlockBuffer.h"

namespace {

template <class T>
void writeAt(std::string& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <class T>
T readAt(std::string_view bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

/// A buffer to pack into. Each thread keeps one of a single block, so packing an ordinary record costs no allocation;
/// one that grew past that for a large record is let go afterwards, so that a thread does not hold on to the largest
/// record it ever packed. A record that frames another inside its own `marshal` gets a fresh one.
class ScratchBuffer {
 public:
  ScratchBuffer() : m_buffer(t_inUse ? m_own.emplace() : kept()), m_nested(t_inUse) { t_inUse = true; }
  ~ScratchBuffer() {
    if (m_nested) return;
    t_inUse = false;
    if (m_buffer.blocks() > 1) t_buffer.reset();
  }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  /// The record's bytes after room for a header of `headerSize`.
  std::string_view packAfter(uint32_t headerSize, const tav::Marshallable& record) {
    tav::Pack pack(m_buffer, headerSize);
    record.marshal(pack);
    return m_buffer.view();
  }

 private:
  static tav::BlockBuffer& kept() { return t_buffer ? *t_buffer : t_buffer.emplace(); }

  static thread_local std::optional<tav::BlockBuffer> t_buffer;
  static thread_local bool t_inUse;

  std::optional<tav::BlockBuffer> m_own;
  tav::BlockBuffer& m_buffer;
  bool m_nested;
};

thread_local std::optional<tav::BlockBuffer> ScratchBuffer::t_buffer;
thread_local bool ScratchBuffer::t_inUse = false;

}  // namespace

void ProtoPacket::clear() {
  m_bytes.clear();
  m_headerSize = 0;
  m_uri = 0;
  m_connId = kNoConnId;
  m_resCode = kResSuccess;
}

bool ProtoPacket::assign(std::string_view bytes, uint32_t connId) {
  clear();
  const framing::HeadInfo head = framing::readHead(bytes);
  if (head.length != bytes.size()) return false;
  if (head.head == framing::Head::kSignal) {
    m_headerSize = framing::kSignalHeaderSize;
    m_uri = readAt<uint32_t>(bytes, 4);
    m_resCode = readAt<uint16_t>(bytes, 8);
  } else if (head.head == framing::Head::kAudio) {
    m_headerSize = framing::kAudioHeaderSize;
    m_uri = static_cast<uint8_t>(bytes[2]);
  } else {
    return false;
  }
  m_bytes.assign(bytes);
  m_connId = connId;
  return true;
}

void ProtoPacket::assignSignal(uint32_t uri, const tav::Marshallable& record, uint16_t resCode) {
  clear();
  ScratchBuffer scratch;
  const std::string_view packed = scratch.packAfter(framing::kSignalHeaderSize, record);
  if (packed.size() > framing::kMaxSignalLength) throw tav::PackError("ProtoPacket: record too long for a packet");
  m_bytes.assign(packed);
  writeAt(m_bytes, 0, static_cast<uint32_t>(packed.size()));
  writeAt(m_bytes, 4, uri);
  writeAt(m_bytes, 8, resCode);
  m_headerSize = framing::kSignalHeaderSize;
  m_uri = uri;
  m_resCode = resCode;
}

void ProtoPacket::assignAudio(uint8_t uri, const tav::Marshallable& record) {
  clear();
  ScratchBuffer scratch;
  const std::string_view packed = scratch.packAfter(framing::kAudioHeaderSize, record);
  if (packed.size() > UINT16_MAX) throw tav::PackError("ProtoPacket: voice record too long for a packet");
  m_bytes.assign(packed);
  writeAt(m_bytes, 0, static_cast<uint16_t>(packed.size()));
  m_bytes[2] = static_cast<char>(uri);
  m_bytes[3] = static_cast<char>(framing::kAudioMark);
  m_headerSize = framing::kAudioHeaderSize;
  m_uri = uri;
}

void ProtoPacket::unpack(tav::Marshallable& record) const { record.unmarshal(tav::Unpack(getBody())); }
