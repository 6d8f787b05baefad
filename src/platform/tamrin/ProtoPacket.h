#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tamrin/IProtoPacket.h"

/// A packet that holds its own bytes, header included. Pools refill and reuse these, so every field is rewritten by
/// `assign` and the byte store keeps its capacity from one use to the next.
class ProtoPacket final : public IProtoPacket {
 public:
  ProtoPacket() = default;
  ProtoPacket(const ProtoPacket&) = default;
  ProtoPacket& operator=(const ProtoPacket&) = default;

  /// Takes a whole packet of either framing. False, and the packet left empty, when the header does not fit the
  /// bytes: too short, a forbidden length or a length other than the bytes'.
  bool assign(std::string_view bytes, uint32_t connId);

  /// Frames a record as a signalling packet. Throws tav::PackError, also past the framing's length limit.
  void assignSignal(uint32_t uri, const tav::Marshallable& record, uint16_t resCode);

  /// Frames a record in the compact voice form, whose URI is one byte. Throws tav::PackError past 64 KiB.
  void assignAudio(uint8_t uri, const tav::Marshallable& record);

  /// How much the byte store holds without growing; pools drop packets that grew large.
  size_t capacity() const { return m_bytes.capacity(); }

  std::string_view getBytes() const override { return m_bytes; }
  uint32_t getUri() const override { return m_uri; }
  uint32_t getBodyLength() const override { return static_cast<uint32_t>(m_bytes.size() - m_headerSize); }
  uint16_t getResCode() const override { return m_resCode; }
  std::string_view getBody() const override { return getBytes().substr(m_headerSize); }
  void unpack(tav::Marshallable& record) const override;
  IProtoPacket* clone() const override { return new ProtoPacket(*this); }
  uint32_t getConnId() const override { return m_connId; }

 private:
  void clear();

  std::string m_bytes;
  uint32_t m_headerSize = 0;
  uint32_t m_uri = 0;
  uint32_t m_connId = kNoConnId;
  uint16_t m_resCode = kResSuccess;
};
