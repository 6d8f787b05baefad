#include "platform/qvbase/NameId.h"

#include <limits>

#include "platform/qvbase/InternTable.h"

namespace {

// Built on first use, so that it is ready for the static initialisers of any library.
InternTable<char16_t>& names() {
  static InternTable<char16_t> table(std::numeric_limits<Data::NameId>::max());
  return table;
}

}  // namespace

Data::NameId insert_name_id(std::u16string_view name) {
  const auto number = names().intern(name);
  return number ? static_cast<Data::NameId>(*number + 1) : Data::kNoName;
}
