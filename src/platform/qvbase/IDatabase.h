#pragma once

#include "platform/qvbase/IFieldSetData.h"
#include "platform/qvbase/ITable.h"
#include "platform/qvbase/NameId.h"
#include "platform/qvbase/comptr.h"

namespace Data {

/// The tables and field sets that the host keeps for one session or one login. Any thread may use it.
class IDatabase {
 public:
  virtual ~IDatabase() = default;

  /// Null when the host has none of that name.
  virtual comptr<ITable> getTable(NameId name) const = 0;
  virtual comptr<IFieldSetData> getFieldSet(NameId name) const = 0;

  /// For the host: the one of that name, made empty if it did not exist.
  virtual comptr<ITable> createTable(NameId name) = 0;
  virtual comptr<IFieldSetData> createFieldSet(NameId name) = 0;
};

}  // namespace Data
