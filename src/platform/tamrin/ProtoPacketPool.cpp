#include "platform/tamrin/ProtoPacketPool.h"

IProtoPacket* ProtoPacketPool::newPacket(uint32_t uri, const tav::Marshallable& record) {
  std::unique_ptr<ProtoPacket> packet = take();
  packet->assignSignal(uri, record, kResSuccess);
  return packet.release();
}
