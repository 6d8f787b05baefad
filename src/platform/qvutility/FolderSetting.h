#pragma once

#include <filesystem>
#include <optional>

#include "platform/os/Mutex.h"

namespace QvUtility {

/// A folder that the host or a test may choose, with a default that is looked up when it is first needed. Any thread.
class FolderSetting {
 public:
  using Finder = std::filesystem::path (*)();

  explicit FolderSetting(Finder findDefault) : m_findDefault(findDefault) {}

  std::filesystem::path get() const;

  /// An empty path brings the default back.
  void set(std::filesystem::path folder);

 private:
  const Finder m_findDefault;
  mutable os::Mutex m_mutex;  // guards both paths
  std::filesystem::path m_chosen;
  mutable std::optional<std::filesystem::path> m_default;
};

}  // namespace QvUtility
