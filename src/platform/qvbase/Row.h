#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/qvbase/NameId.h"

namespace Data {

/// The fields of one table row or field set: each a number, a wide text or a blob of bytes. A field that is missing,
/// or read as another kind than it holds, reads as 0, false or empty. Numbers of every width share one kind, so a
/// field written as a bool may be read as an int. A row is a value; the tables share rows that no one changes.
class Row {
 public:
  using Value = std::variant<int64_t, std::u16string, std::string>;

  bool hasField(NameId field) const { return find(field) != nullptr; }

  uint32_t getU32(NameId field) const { return static_cast<uint32_t>(number(field)); }
  uint8_t getU8(NameId field) const { return static_cast<uint8_t>(number(field)); }
  bool getBool(NameId field) const { return number(field) != 0; }
  int32_t getInt(NameId field) const { return static_cast<int32_t>(number(field)); }
  std::u16string getString(NameId field) const;
  std::string getBlob(NameId field) const;

  /// Adds or replaces a field; a write under `kNoName` is dropped.
  Row& set(NameId field, Value value);
  Row& setU32(NameId field, uint32_t value) { return set(field, int64_t{value}); }
  Row& setU8(NameId field, uint8_t value) { return set(field, int64_t{value}); }
  Row& setBool(NameId field, bool value) { return set(field, int64_t{value}); }
  Row& setInt(NameId field, int32_t value) { return set(field, int64_t{value}); }
  Row& setString(NameId field, std::u16string value) { return set(field, std::move(value)); }
  Row& setBlob(NameId field, std::string bytes) { return set(field, std::move(bytes)); }

  bool operator==(const Row&) const = default;

 private:
  using Field = std::pair<NameId, Value>;

  const Value* find(NameId field) const;
  int64_t number(NameId field) const;

  std::vector<Field> m_fields;  // by id; rows are small
};

}  // namespace Data
