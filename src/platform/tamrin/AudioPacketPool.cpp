#include "platform/tamrin/AudioPacketPool.h"

IProtoPacket* AudioPacketPool::newPacket(uint32_t uri, const tav::Marshallable& record) {
  std::unique_ptr<ProtoPacket> packet = take();
  if (uri <= UINT8_MAX)
    packet->assignAudio(static_cast<uint8_t>(uri), record);
  else
    packet->assignSignal(uri, record, kResSuccess);
  return packet.release();
}
