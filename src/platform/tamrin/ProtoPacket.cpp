#include "platform/tamrin/ProtoPacket.h"

#include <string_view>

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

/// A buffer to pack into. Its first block is one that an earlier buffer left behind, so packing an ordinary record
/// costs no allocation; a record that frames another inside its own `marshal` simply gets a second one.
class ScratchBuffer {
 public:
  /// The record's bytes after room for a header of `headerSize`, valid while this buffer lives.
  std::string_view packAfter(uint32_t headerSize, const tav::Marshallable& record) {
    tav::Pack pack(m_buffer, headerSize);
    record.marshal(pack);
    return m_buffer.view();
  }

 private:
  tav::BlockBuffer m_buffer;
};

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
