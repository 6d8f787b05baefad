#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/tav/Marshallable.h"

/// The result code of a packet when nothing went wrong.
inline constexpr uint16_t kResSuccess = 200;

/// The connection id of a packet that did not come over a link.
inline constexpr uint32_t kNoConnId = UINT32_MAX;

/// One framed packet. It comes from a pool and goes back to it; nobody else deletes it.
class IProtoPacket {
 public:
  virtual ~IProtoPacket() = default;
  /// Header and body, as on the wire.
  virtual std::string_view getBytes() const = 0;
  virtual uint32_t getUri() const = 0;
  virtual uint32_t getBodyLength() const = 0;
  virtual uint16_t getResCode() const = 0;
  virtual std::string_view getBody() const = 0;
  /// Throws tav::UnpackError.
  virtual void unpack(tav::Marshallable& record) const = 0;
  /// A copy, which may be given back to any pool.
  virtual IProtoPacket* clone() const = 0;
  virtual uint32_t getConnId() const = 0;

  /// The body as a record of type R. Throws tav::UnpackError.
  template <class R>
  R as() const {
    R record;
    unpack(record);
    return record;
  }
};

/// Makes packets and takes them back, on any thread.
class IProtoPacketPool {
 public:
  virtual ~IProtoPacketPool() = default;
  virtual void reservedSlot1() {}
  /// From a whole packet; null when its header does not fit the bytes.
  virtual IProtoPacket* newPacket(std::string_view bytes, uint32_t connId) = 0;
  /// Throws tav::PackError, also when the record is too long for a packet.
  virtual IProtoPacket* newPacket(uint32_t uri, const tav::Marshallable& record) = 0;
  virtual void freePacket(IProtoPacket* packet) = 0;
};

struct PacketReturn {
  IProtoPacketPool* pool = nullptr;

  void operator()(IProtoPacket* packet) const { pool->freePacket(packet); }
};

/// Owns a packet and gives it back to its pool.
using PacketPtr = std::unique_ptr<IProtoPacket, PacketReturn>;

inline PacketPtr makePacket(IProtoPacketPool& pool, std::string_view bytes, uint32_t connId) {
  return {pool.newPacket(bytes, connId), {&pool}};
}

inline PacketPtr makePacket(IProtoPacketPool& pool, uint32_t uri, const tav::Marshallable& record) {
  return {pool.newPacket(uri, record), {&pool}};
}

inline PacketPtr clonePacket(IProtoPacketPool& pool, const IProtoPacket& packet) { return {packet.clone(), {&pool}}; }
