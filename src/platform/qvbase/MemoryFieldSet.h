#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/qvbase/IFieldSetData.h"

namespace Data {

/// A field set that lives in memory only. It is to be owned by a `comptr`, which its change signal carries.
class MemoryFieldSet final : public IFieldSetData, public std::enable_shared_from_this<MemoryFieldSet> {
 public:
  comptr<const Row> snapshot() const override;
  void beginUpdate() override;
  void endUpdate() override;
  void set(NameId field, Row::Value value) override;
  ChangeSignal& changed() override { return m_changed; }

 private:
  void raiseChanged();

  mutable std::mutex m_mutex;  // guards the four below
  comptr<const Row> m_current = std::make_shared<const Row>();
  Row m_pending;  // what the open update will publish
  uint32_t m_depth = 0;
  bool m_written = false;  // by the open update

  ChangeSignal m_changed;
};

}  // namespace Data
