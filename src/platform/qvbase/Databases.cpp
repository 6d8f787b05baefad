/*
 * Keeps one map from id to in-memory database behind three free functions. Lookups share the lock,
 * while opening and closing take it exclusively. Callers get shared ownership, so a database
 * outlives its entry while someone holds it; opening the id again after a close makes a new, empty
 * one.
 */
#include "platform/qvbase/Databases.h"

#include <mutex>
#include <unordered_map>

#include "platform/os/SharedMutex.h"
#include "platform/qvbase/MemoryDatabase.h"

namespace Data {

namespace {

class Registry {
 public:
  comptr<IDatabase> find(uint32_t id) const {
    const std::shared_lock lock(m_mutex);
    const auto found = m_databases.find(id);
    return found != m_databases.end() ? found->second : nullptr;
  }

  comptr<IDatabase> open(uint32_t id) {
    const std::unique_lock lock(m_mutex);
    // A new id gets a null entry here, filled before the lock is released, so two threads opening
    // id 7 share one database.
    comptr<IDatabase>& database = m_databases[id];
    if (!database) database = std::make_shared<MemoryDatabase>();
    return database;
  }

  void close(uint32_t id) {
    comptr<IDatabase> closed;  // let go outside the lock: its destruction may take a while
    const std::unique_lock lock(m_mutex);
    if (const auto found = m_databases.find(id); found != m_databases.end()) {
      closed = std::move(found->second);
      m_databases.erase(found);
    }
  }

 private:
  mutable os::SharedMutex m_mutex;  // guards the map
  std::unordered_map<uint32_t, comptr<IDatabase>> m_databases;
};

Registry& registry() {
  static Registry databases;
  return databases;
}

}  // namespace

comptr<IDatabase> queryDatabase(uint32_t id) { return registry().find(id); }

comptr<IDatabase> openDatabase(uint32_t id) { return registry().open(id); }

void closeDatabase(uint32_t id) { registry().close(id); }

}  // namespace Data
