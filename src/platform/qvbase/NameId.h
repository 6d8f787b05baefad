#pragma once

#include <cstdint>
#include <string_view>

namespace Data {

/// A table or field name as the databases know it.
using NameId = uint16_t;

/// Names nothing: the answer once every other id is taken. The databases drop what is written under it.
inline constexpr NameId kNoName = 0;

}  // namespace Data

/// The id of a table or field name. Host and module get the same id for the same name, whichever asks first, on any
/// thread; it may be called from static initialisers. Ids count from 1 in the order in which names are first seen.
Data::NameId insert_name_id(std::u16string_view name);
