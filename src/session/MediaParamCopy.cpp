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
    std::unique_ptr<Page>& page = m_owned[key / kPageKeys];
    if (!page) {
      page = std::make_unique<Page>();
      m_pages[key / kPageKeys].store(page.get(), std::memory_order_release);
    }
    Entry& entry = (*page)[key % kPageKeys];
    entry.value.store(value, std::memory_order_relaxed);
    entry.set.store(true, std::memory_order_release);
  }
}

std::optional<uint32_t> MediaParamCopy::find(uint16_t key) const {
  const Page* page = m_pages[key / kPageKeys].load(std::memory_order_acquire);
  if (page == nullptr) return std::nullopt;
  const Entry& entry = (*page)[key % kPageKeys];
  if (!entry.set.load(std::memory_order_acquire)) return std::nullopt;
  return entry.value.load(std::memory_order_relaxed);
}
