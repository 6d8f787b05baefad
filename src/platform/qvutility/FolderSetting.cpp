#include "platform/qvutility/FolderSetting.h"

namespace QvUtility {

std::filesystem::path FolderSetting::get() const {
  const std::lock_guard lock(m_mutex);
  if (!m_chosen.empty()) return m_chosen;
  if (!m_default) m_default = m_findDefault();
  return *m_default;
}

void FolderSetting::set(std::filesystem::path folder) {
  const std::lock_guard lock(m_mutex);
  m_chosen = std::move(folder);
}

}  // namespace QvUtility
