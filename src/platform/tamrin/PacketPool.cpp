#include "platform/tamrin/PacketPool.h"

IProtoPacket* PacketPool::newPacket(std::string_view bytes, uint32_t connId) {
  std::unique_ptr<ProtoPacket> packet = take();
  if (!packet->assign(bytes, connId)) {
    freePacket(packet.release());
    return nullptr;
  }
  return packet.release();
}

void PacketPool::freePacket(IProtoPacket* given) {
  auto* packet = dynamic_cast<ProtoPacket*>(given);
  if (packet == nullptr || packet->capacity() > kMaxSpareCapacity) {
    delete given;
    return;
  }
  std::unique_ptr<ProtoPacket> owned(packet);
  std::lock_guard lock(m_mutex);
  if (m_spare.size() < kMaxSpare) m_spare.push_back(std::move(owned));
}

size_t PacketPool::spareCount() const {
  std::lock_guard lock(m_mutex);
  return m_spare.size();
}

std::unique_ptr<ProtoPacket> PacketPool::take() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_spare.empty()) {
      std::unique_ptr<ProtoPacket> packet = std::move(m_spare.back());
      m_spare.pop_back();
      return packet;
    }
  }
  return std::make_unique<ProtoPacket>();
}
