#include "platform/qvbase/Row.h"

#include <algorithm>

namespace Data {

namespace {

template <class Kind>
Kind read(const Row::Value* value) {
  if (value == nullptr) return {};
  const Kind* held = std::get_if<Kind>(value);
  return held != nullptr ? *held : Kind{};
}

constexpr auto kById = [](const auto& field, NameId id) { return field.first < id; };

}  // namespace

std::u16string Row::getString(NameId field) const { return read<std::u16string>(find(field)); }

std::string Row::getBlob(NameId field) const { return read<std::string>(find(field)); }

int64_t Row::number(NameId field) const { return read<int64_t>(find(field)); }

const Row::Value* Row::find(NameId field) const {
  const auto found = std::lower_bound(m_fields.begin(), m_fields.end(), field, kById);
  return found != m_fields.end() && found->first == field ? &found->second : nullptr;
}

Row& Row::set(NameId field, Value value) {
  if (field == kNoName) return *this;
  const auto found = std::lower_bound(m_fields.begin(), m_fields.end(), field, kById);
  if (found != m_fields.end() && found->first == field) {
    found->second = std::move(value);
  } else {
    m_fields.emplace(found, field, std::move(value));
  }
  return *this;
}

}  // namespace Data
