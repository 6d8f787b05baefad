/*
 * Holds rows as shared immutable objects in an ordered map and replaces them whole, so readers can
 * keep a row after the lock is released.
 */
#include "platform/qvbase/MemoryTable.h"

#include <mutex>

namespace Data {

comptr<const Row> MemoryTable::findRow(uint32_t key) const {
  const std::shared_lock lock(m_mutex);
  const auto found = m_rows.find(key);
  return found != m_rows.end() ? found->second : nullptr;
}

std::vector<comptr<const Row>> MemoryTable::rows() const {
  const std::shared_lock lock(m_mutex);
  std::vector<comptr<const Row>> rows;
  rows.reserve(m_rows.size());
  // Only the pointers are copied; the map's order gives ascending keys.
  for (const auto& [key, row] : m_rows) rows.push_back(row);
  return rows;
}

void MemoryTable::setRow(uint32_t key, Row row) {
  auto shared = std::make_shared<const Row>(std::move(row));
  comptr<const Row> replaced;  // the last holder may be here; let it go outside the lock
  const std::unique_lock lock(m_mutex);
  replaced = std::exchange(m_rows[key], std::move(shared));
}

void MemoryTable::updateRow(uint32_t key, const std::function<void(Row&)>& change) {
  comptr<const Row> replaced;
  // Held from the lookup to the swap, so concurrent updates of one key follow one another and
  // neither is lost; it also keeps `found` valid.
  const std::unique_lock lock(m_mutex);
  const auto found = m_rows.find(key);
  Row row = found != m_rows.end() ? *found->second : Row();
  change(row);  // should it throw, the table stays as it was
  auto updated = std::make_shared<const Row>(std::move(row));
  if (found != m_rows.end()) {
    replaced = std::exchange(found->second, std::move(updated));
  } else {
    m_rows.emplace(key, std::move(updated));
  }
}

bool MemoryTable::removeRow(uint32_t key) {
  comptr<const Row> removed;
  const std::unique_lock lock(m_mutex);
  const auto found = m_rows.find(key);
  if (found == m_rows.end()) return false;
  // Moved out so that a row with no other holder is destroyed after the unlock: the lock is
  // declared later and so released first.
  removed = std::move(found->second);
  m_rows.erase(found);
  return true;
}

}  // namespace Data
