#pragma once

#include "platform/tamrin/PacketPool.h"

/// The host's pool: it frames records as signalling packets.
class ProtoPacketPool final : public PacketPool {
 public:
  using PacketPool::newPacket;
  IProtoPacket* newPacket(uint32_t uri, const tav::Marshallable& record) override;
};
