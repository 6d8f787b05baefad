#pragma once

#include <map>

#include "platform/os/SharedMutex.h"
#include "platform/qvbase/ITable.h"

namespace Data {

/// A table that lives in memory only. Readers share its rows and never wait for one another.
class MemoryTable final : public ITable {
 public:
  comptr<const Row> findRow(uint32_t key) const override;
  std::vector<comptr<const Row>> rows() const override;
  void setRow(uint32_t key, Row row) override;
  void updateRow(uint32_t key, const std::function<void(Row&)>& change) override;
  bool removeRow(uint32_t key) override;

 private:
  mutable os::SharedMutex m_mutex;  // guards the map; the rows themselves never change
  std::map<uint32_t, comptr<const Row>> m_rows;
};

}  // namespace Data
