/*
 * Writers fill a two-level table under the mutex, while readers walk it through atomics alone: the
 * page pointer, then the entry's flag, then its value. Each release store in merge pairs with an
 * acquire load in entryOf, so a reader never sees a page before it is built.
 */
#include "session/MediaParamCopy.h"

#include "protocol/Session.h"

namespace {

constexpr auto kTransStyleKey = static_cast<uint16_t>(protocol::session::MediaParamKey::kMediaTransStyle);
constexpr uint32_t kLastTransStyle = 2;

}  // namespace

void MediaParamCopy::merge(const std::map<uint16_t, uint32_t>& params) {
  const std::lock_guard guard(m_writeLock);
  for (auto [key, value] : params) {
    // Readers of the copy know only these styles; the links get the value as it came.
    if (key == kTransStyleKey && value > kLastTransStyle) value = 0;
    // The high byte of the key picks the page and the low byte the place in it: key 515 goes to
    // page 2, entry 3.
    std::unique_ptr<Page>& page = m_owned[key / kPageKeys];
    if (!page) {
      page = std::make_unique<Page>();
      m_pages[key / kPageKeys].store(page.get(), std::memory_order_release);
    }
    Entry& entry = (*page)[key % kPageKeys];
    entry.value.store(value, std::memory_order_relaxed);
    // After the value, so that a reader who finds the flag set never reads the initial 0 by
    // mistake.
    entry.set.store(true, std::memory_order_release);
  }
}

const MediaParamCopy::Entry* MediaParamCopy::entryOf(uint16_t key) const {
  const Page* page = m_pages[key / kPageKeys].load(std::memory_order_acquire);
  if (page == nullptr) return nullptr;
  const Entry& entry = (*page)[key % kPageKeys];
  return entry.set.load(std::memory_order_acquire) ? &entry : nullptr;
}

std::optional<uint32_t> MediaParamCopy::find(uint16_t key) const {
  const Entry* entry = entryOf(key);
  if (entry == nullptr) return std::nullopt;
  return entry->value.load(std::memory_order_relaxed);
}

// Without an optional in between: the engine's thread asks for every frame.
uint32_t MediaParamCopy::get(uint16_t key) const {
  const Entry* entry = entryOf(key);
  return entry != nullptr ? entry->value.load(std::memory_order_relaxed) : 0;
}
