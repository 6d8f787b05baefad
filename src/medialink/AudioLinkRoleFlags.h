#pragma once

#include <array>
#include <cstdint>

#include "foundation/AudioEventMessage.h"

/// What the link manager made a comp: one of its two slots, a master in the making, or nothing (yet, or any more).
enum class AudioLinkRole : uint32_t { kMaster = 0, kSlave = 1, kTempMaster = 2, kUnknown = 3, kClosed = 4 };

/// Per role, which transports of a comp in that role log in as slave (checks only) rather than as master (login and
/// keep-alive). A mask holds one bit per transport: 1 TCP, 2 UDP, set for slave.
///
/// At first a master is master on both transports, a slave slave on both, and a master in the making slave on TCP
/// and master on UDP. The single/double voice switch changes the slave's UDP bit.
///
/// Threads: the task thread only.
class AudioLinkRoleFlags {
 public:
  using Mask = uint8_t;
  static constexpr Mask kTcpBit = 1;
  static constexpr Mask kUdpBit = 2;
  /// What a role without a mask of its own gets: slave on every transport.
  static constexpr Mask kAllSlave = kTcpBit | kUdpBit;

  static constexpr Mask bitOf(Transport transport) {
    return static_cast<Mask>(1u << (static_cast<uint32_t>(transport) - 1));
  }

  /// Roles beyond the master in the making have no mask to change.
  void setBit(AudioLinkRole role, Transport transport, bool slave);
  Mask getMask(AudioLinkRole role) const;
  /// Whether the role's mask shares a bit with `bits`; always true for a role without a mask.
  bool testBits(AudioLinkRole role, Mask bits) const;
  /// Whether that transport of a comp in the role logs in as slave.
  bool isSlave(AudioLinkRole role, Transport transport) const { return testBits(role, bitOf(transport)); }

 private:
  static constexpr bool hasMask(AudioLinkRole role) { return role <= AudioLinkRole::kTempMaster; }

  std::array<Mask, 3> m_masks{0, kAllSlave, kTcpBit};
};

constexpr bool hasBit(AudioLinkRoleFlags::Mask bit, AudioLinkRoleFlags::Mask mask) { return (bit & mask) != 0; }

/// Whether the comp's link of that transport is in the mode that `mask` gives it. The comp answers
/// `isInMode(Transport, bool slave)`.
template <class Comp>
bool isCompInMode(Comp& comp, Transport transport, AudioLinkRoleFlags::Mask mask) {
  return comp.isInMode(transport, hasBit(AudioLinkRoleFlags::bitOf(transport), mask));
}
