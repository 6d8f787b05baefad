#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/tamrin/ProtoPacket.h"

/// What both pools share: packets from whole received packets, and a store of given-back packets to refill, so that a
/// steady stream of packets allocates nothing. Every operation may be called from any thread.
class PacketPool : public IProtoPacketPool {
 public:
  /// Given-back packets kept for reuse, at most; the rest are deleted.
  static constexpr size_t kMaxSpare = 256;
  /// A packet whose bytes grew past this is deleted when given back rather than kept holding the memory.
  static constexpr size_t kMaxSpareCapacity = size_t{64} * 1024;

  PacketPool() = default;
  PacketPool(const PacketPool&) = delete;
  PacketPool& operator=(const PacketPool&) = delete;

  /// The caller gives the packet back through `freePacket` of this or any other pool.
  IProtoPacket* newPacket(std::string_view bytes, uint32_t connId) override;
  /// Takes back a packet made by any pool, a clone included; null is ignored.
  void freePacket(IProtoPacket* given) override;

  size_t spareCount() const;

 protected:
  std::unique_ptr<ProtoPacket> take();

 private:
  mutable std::mutex m_mutex;  // guards m_spare
  std::vector<std::unique_ptr<ProtoPacket>> m_spare;
};
