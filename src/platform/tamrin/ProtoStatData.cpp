#include "platform/tamrin/ProtoStatData.h"

#include "platform/tamrin/ProtoTime.h"

ProtoStatData* ProtoStatData::getInstance() {
  static ProtoStatData instance;
  return &instance;
}

void ProtoStatData::probeTime(uint32_t sid, uint32_t stage) {
  const uint32_t now = ProtoTime::currentSystemTime();
  std::lock_guard lock(m_mutex);
  m_times[{sid, stage}] = now;
}

bool ProtoStatData::has(uint32_t sid, uint32_t stage) const {
  const uint64_t key = keyOf(sid, stage);
  os::Relaxed<uint64_t>& known = knownSlot(key);
  if (key != 0 && known == key) return true;
  if (!timeOf(sid, stage)) return false;
  if (key != 0) known = key;
  return true;
}

std::optional<uint32_t> ProtoStatData::timeOf(uint32_t sid, uint32_t stage) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_times.find({sid, stage});
  if (found == m_times.end()) return std::nullopt;
  return found->second;
}
