#pragma once

#include <cstdint>
#include <map>

#include "platform/tamrin/IProtoPacket.h"

/// A table from URI to a member function of its owner. Packets of other URIs are ignored.
template <class T>
class ProtoHandler {
 public:
  using Handler = void (T::*)(const IProtoPacket&);

  explicit ProtoHandler(T& owner) : m_owner(owner) {}

  /// A second handler for one URI replaces the first.
  void addHandler(uint32_t uri, Handler handler) { m_table[uri] = handler; }

  /// Whether the table took the packet; a record that does not unpack throws out of its handler.
  bool handle(const IProtoPacket& packet) {
    const auto found = m_table.find(packet.getUri());
    if (found == m_table.end()) return false;
    (m_owner.*(found->second))(packet);
    return true;
  }

 private:
  T& m_owner;
  std::map<uint32_t, Handler> m_table;
};
