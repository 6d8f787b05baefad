#pragma once

#include "platform/tamrin/PacketPool.h"

/// A channel's own pool for voice: a record under a one-byte URI (the plain voice values) is framed in the compact
/// voice form, any other as a signalling packet.
class AudioPacketPool final : public PacketPool {
 public:
  using PacketPool::newPacket;
  IProtoPacket* newPacket(uint32_t uri, const tav::Marshallable& record) override;
};
