/*
 * Hands out tables and field sets by name from two separate maps, so one name may stand for both.
 * The lock covers only the maps: what is returned is shared and used after its release.
 */
#include "platform/qvbase/MemoryDatabase.h"

#include "platform/qvbase/MemoryFieldSet.h"
#include "platform/qvbase/MemoryTable.h"

namespace Data {

namespace {

template <class Map>
typename Map::mapped_type findIn(const Map& map, NameId name) {
  const auto found = map.find(name);
  return found != map.end() ? found->second : nullptr;
}

}  // namespace

comptr<ITable> MemoryDatabase::getTable(NameId name) const {
  const std::lock_guard lock(m_mutex);
  return findIn(m_tables, name);
}

comptr<IFieldSetData> MemoryDatabase::getFieldSet(NameId name) const {
  const std::lock_guard lock(m_mutex);
  return findIn(m_fieldSets, name);
}

comptr<ITable> MemoryDatabase::createTable(NameId name) {
  const std::lock_guard lock(m_mutex);
  // Looking up a new name inserts null, which the next line replaces under the same lock; later
  // calls return that same table.
  comptr<ITable>& table = m_tables[name];
  if (!table) table = std::make_shared<MemoryTable>();
  return table;
}

comptr<IFieldSetData> MemoryDatabase::createFieldSet(NameId name) {
  const std::lock_guard lock(m_mutex);
  comptr<IFieldSetData>& fieldSet = m_fieldSets[name];
  if (!fieldSet) fieldSet = std::make_shared<MemoryFieldSet>();
  return fieldSet;
}

}  // namespace Data
