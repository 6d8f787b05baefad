#pragma once

#include <cstdint>
#include <string>

#include "platform/qvbase/NameId.h"
#include "platform/qvbase/Row.h"
#include "platform/qvbase/comptr.h"
#include "platform/qvbase/sigslot.h"

namespace Data {

/// One named set of fields that the host keeps up to date, such as the logged-in user's info. Any thread may read,
/// write and connect at any time.
class IFieldSetData {
 public:
  /// Carries the field set that changed; raised on the writer's thread with no lock held, so a receiver may read the
  /// set, write it or disconnect.
  using ChangeSignal = sigslot::signal1<comptr<IFieldSetData>>;

  virtual ~IFieldSetData() = default;

  /// All fields as the last finished update left them: one consistent view, however long it is kept.
  virtual comptr<const Row> snapshot() const = 0;

  /// Writes between the two reach readers together, and the change signal is raised once, after the outermost
  /// `endUpdate`. Updates nest and may overlap between threads: their writes then land in one change. An `endUpdate`
  /// without its `beginUpdate` does nothing.
  virtual void beginUpdate() = 0;
  virtual void endUpdate() = 0;

  /// Outside an update, a write is an update of its own.
  virtual void set(NameId field, Row::Value value) = 0;

  virtual ChangeSignal& changed() = 0;

  // What a reader or writer of one field needs; to read several that belong together, take a snapshot.
  bool hasField(NameId field) const { return snapshot()->hasField(field); }
  uint32_t getU32(NameId field) const { return snapshot()->getU32(field); }
  uint8_t getU8(NameId field) const { return snapshot()->getU8(field); }
  bool getBool(NameId field) const { return snapshot()->getBool(field); }
  int32_t getInt(NameId field) const { return snapshot()->getInt(field); }
  std::u16string getString(NameId field) const { return snapshot()->getString(field); }
  std::string getBlob(NameId field) const { return snapshot()->getBlob(field); }

  void setU32(NameId field, uint32_t value) { set(field, int64_t{value}); }
  void setU8(NameId field, uint8_t value) { set(field, int64_t{value}); }
  void setBool(NameId field, bool value) { set(field, int64_t{value}); }
  void setInt(NameId field, int32_t value) { set(field, int64_t{value}); }
  void setString(NameId field, std::u16string value) { set(field, std::move(value)); }
  void setBlob(NameId field, std::string bytes) { set(field, std::move(bytes)); }
};

}  // namespace Data
