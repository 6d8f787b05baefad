#include "session/MediaParamCopy.h"

#include "protocol/Session.h"

namespace {

constexpr auto kTransStyleKey = static_cast<uint16_t>(protocol::session::MediaParamKey::kMediaTransStyle);
constexpr uint32_t kLastTransStyle = 2;

}  // namespace

void MediaParamCopy::merge(const std::map<uint16_t, uint32_t>& params) {
  const std::lock_guard guard(m_lock);
  for (const auto& [key, value] : params) m_params[key] = value;
  // Readers of the copy know only these styles; the links get the value as it came.
  if (const auto style = m_params.find(kTransStyleKey); style != m_params.end() && style->second > kLastTransStyle) {
    style->second = 0;
  }
}

std::optional<uint32_t> MediaParamCopy::find(uint16_t key) const {
  const std::lock_guard guard(m_lock);
  const auto found = m_params.find(key);
  if (found == m_params.end()) return std::nullopt;
  return found->second;
}
