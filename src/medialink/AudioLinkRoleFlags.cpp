/*
 * Keeps one mask per role, where a set bit puts that transport in slave mode and a clear bit in
 * master mode.
 */
#include "medialink/AudioLinkRoleFlags.h"

void AudioLinkRoleFlags::setBit(AudioLinkRole role, Transport transport, bool slave) {
  if (!hasMask(role)) return;
  Mask& mask = m_masks[static_cast<uint32_t>(role)];
  mask = slave ? static_cast<Mask>(mask | bitOf(transport)) : static_cast<Mask>(mask & ~bitOf(transport));
}

AudioLinkRoleFlags::Mask AudioLinkRoleFlags::getMask(AudioLinkRole role) const {
  return hasMask(role) ? m_masks[static_cast<uint32_t>(role)] : kAllSlave;
}

bool AudioLinkRoleFlags::testBits(AudioLinkRole role, Mask bits) const {
  // A role without a mask passes for any bits, in line with getMask's kAllSlave.
  return !hasMask(role) || hasBit(bits, m_masks[static_cast<uint32_t>(role)]);
}
