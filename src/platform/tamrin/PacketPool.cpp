#include "platform/tamrin/PacketPool.h"

#include <typeinfo>

IProtoPacket* PacketPool::newPacket(std::string_view bytes, uint32_t connId) {
  std::unique_ptr<ProtoPacket> packet = take();
  if (!packet->assign(bytes, connId)) {
    freePacket(packet.release());
    return nullptr;
  }
  return packet.release();
}

void PacketPool::freePacket(IProtoPacket* given) {
  if (given == nullptr) return;
  // The class is final, so comparing the type tells as much as a cast would, for less than a walk of the hierarchy.
  auto* packet = typeid(*given) == typeid(ProtoPacket) ? static_cast<ProtoPacket*>(given) : nullptr;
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
