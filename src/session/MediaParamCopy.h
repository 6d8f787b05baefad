#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

/// The server's media parameters as they have accumulated: keys never go, later values win. The task thread writes;
/// the sender thread and the statistics read.
class MediaParamCopy {
 public:
  /// Adds or overwrites every pair. A transport style other than 0, 1 or 2 is kept as 0.
  void merge(const std::map<uint16_t, uint32_t>& params);
  std::optional<uint32_t> find(uint16_t key) const;
  /// 0 for a key never set.
  uint32_t get(uint16_t key) const { return find(key).value_or(0); }

 private:
  // Guards the pairs.
  mutable std::mutex m_lock;
  std::map<uint16_t, uint32_t> m_params;
};
