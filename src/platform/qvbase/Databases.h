#pragma once

#include <cstdint>

#include "platform/qvbase/IDatabase.h"
#include "platform/qvbase/comptr.h"

namespace Data {

/// The database that the host keeps under `id` (a channel id for a session, a user id for a login); null when there
/// is none. Any thread.
comptr<IDatabase> queryDatabase(uint32_t id);

/// For the host: the database under `id`, made empty in memory if there was none.
comptr<IDatabase> openDatabase(uint32_t id);

/// For the host: forgets the database under `id`. Whoever still holds it keeps using it.
void closeDatabase(uint32_t id);

}  // namespace Data
