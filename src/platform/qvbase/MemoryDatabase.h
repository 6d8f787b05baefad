#pragma once

#include <mutex>
#include <unordered_map>

#include "platform/qvbase/IDatabase.h"

namespace Data {

/// A database that lives in memory only.
class MemoryDatabase final : public IDatabase {
 public:
  comptr<ITable> getTable(NameId name) const override;
  comptr<IFieldSetData> getFieldSet(NameId name) const override;
  comptr<ITable> createTable(NameId name) override;
  comptr<IFieldSetData> createFieldSet(NameId name) override;

 private:
  mutable std::mutex m_mutex;  // guards both maps
  std::unordered_map<NameId, comptr<ITable>> m_tables;
  std::unordered_map<NameId, comptr<IFieldSetData>> m_fieldSets;
};

}  // namespace Data
