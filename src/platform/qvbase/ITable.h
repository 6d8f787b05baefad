#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/qvbase/Row.h"
#include "platform/qvbase/comptr.h"

namespace Data {

/// Rows by a u32 key, such as a user or channel id. Any thread may read and write at any time; a row that was found
/// stays as it was found, while the table moves on.
class ITable {
 public:
  virtual ~ITable() = default;

  /// Null when there is no row of that key.
  virtual comptr<const Row> findRow(uint32_t key) const = 0;

  /// Every row, by key.
  virtual std::vector<comptr<const Row>> rows() const = 0;

  virtual void setRow(uint32_t key, Row row) = 0;

  /// Changes a row in place, starting from an empty one when there is none. `change` runs under the table's lock and
  /// must not use the table.
  virtual void updateRow(uint32_t key, const std::function<void(Row&)>& change) = 0;

  /// False when there was no such row.
  virtual bool removeRow(uint32_t key) = 0;
};

}  // namespace Data
