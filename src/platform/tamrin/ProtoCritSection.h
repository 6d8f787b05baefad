#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "platform/os/RecursiveMutex.h"

/// A named lock that its holder may take again. It meets the standard's Lockable, so std::lock_guard and
/// std::unique_lock serve as its scoped guards, which also leave it when an exception passes.
class ProtoCritSection {
 public:
  explicit ProtoCritSection(std::string name = {}) : m_name(std::move(name)) {}
  ProtoCritSection(const ProtoCritSection&) = delete;
  ProtoCritSection& operator=(const ProtoCritSection&) = delete;

  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }
  bool try_lock() { return m_mutex.try_lock(); }

  /// For diagnostics: who owns the lock and what it guards.
  const std::string& name() const { return m_name; }

 private:
  os::RecursiveMutex m_mutex;
  std::string m_name;
};
