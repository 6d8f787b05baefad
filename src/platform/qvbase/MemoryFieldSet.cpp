/*
 * Publishes fields as immutable rows: a write builds a new row and swaps it in, so snapshots
 * already handed out never change. The change signal is raised after the lock is released.
 */
#include "platform/qvbase/MemoryFieldSet.h"

namespace Data {

comptr<const Row> MemoryFieldSet::snapshot() const {
  const std::lock_guard lock(m_mutex);
  return m_current;
}

void MemoryFieldSet::beginUpdate() {
  const std::lock_guard lock(m_mutex);
  if (m_depth++ > 0) return;
  m_pending = *m_current;
  m_written = false;
}

void MemoryFieldSet::endUpdate() {
  {
    comptr<const Row> replaced;
    const std::lock_guard lock(m_mutex);
    // Testing for zero first keeps the unsigned depth from wrapping. With two updates open, the
    // first end takes it from 2 to 1 and returns; the second publishes, if anything was written.
    if (m_depth == 0 || --m_depth > 0 || !m_written) return;
    replaced = std::exchange(m_current, std::make_shared<const Row>(std::move(m_pending)));
  }
  raiseChanged();
}

void MemoryFieldSet::set(NameId field, Row::Value value) {
  {
    comptr<const Row> replaced;
    const std::lock_guard lock(m_mutex);
    if (m_depth > 0) {
      m_pending.set(field, std::move(value));
      m_written = true;
      return;
    }
    Row next = *m_current;
    next.set(field, std::move(value));
    replaced = std::exchange(m_current, std::make_shared<const Row>(std::move(next)));
  }
  raiseChanged();
}

void MemoryFieldSet::raiseChanged() {
  // Only a field set that no comptr owns has no one to tell.
  if (comptr<IFieldSetData> self = weak_from_this().lock()) m_changed.emit(self);
}

}  // namespace Data
