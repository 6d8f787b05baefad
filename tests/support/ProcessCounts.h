#pragma once

#include <chrono>
#include <cstddef>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdint>
#include <stdexcept>
#else
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#endif

#include "platform/os/WaitPoint.h"

namespace test {

/// How many threads the process has now.
inline size_t threadCount() {
#ifdef _WIN32
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  // A count that cannot be had fails the test, as a listing that cannot be read does on Linux, rather than compare
  // alike with every other count that could not be had.
  if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("the process's threads cannot be listed");
  size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
#else
  // A thread that was joined may still be listed for a moment, but it has been marked as on its way out since its
  // end began, before its join could return.
  constexpr unsigned long kExiting = 0x4;
  size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // Gone meanwhile.
    // After the name, which is in parentheses and may hold anything: the state, five numbers, then the flags.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string state;
    long skipped = 0;
    unsigned long flags = 0;
    fields >> state >> skipped >> skipped >> skipped >> skipped >> skipped >> flags;
    if ((flags & kExiting) == 0) ++count;
  }
  return count;
#endif
}

/// How many descriptors the process has open now; on Windows, how many handles.
inline size_t descriptorCount() {
#ifdef _WIN32
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) != 0 && count != 0) return count;
  // Wine keeps no such count and always answers none. Its handles are numbered in fours, each new one the lowest
  // number free, so there they are counted by asking after each number in turn, up to a long run that none has.
  constexpr uintptr_t kStep = 4, kFreeRun = 1024 * kStep;
  size_t handles = 0;
  for (uintptr_t value = kStep, last = 0; value <= last + kFreeRun; value += kStep) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0) {
      ++handles;
      last = value;
    }
  }
  // A process has handles from its start on, so none found means that none could be asked after.
  if (handles == 0) throw std::runtime_error("the process's handles cannot be asked after");
  return handles;
#else
  const std::filesystem::directory_iterator descriptors("/proc/self/fd");
  return static_cast<size_t>(std::distance(begin(descriptors), end(descriptors)));
#endif
}

/// What `measure` gives once that is `expected`, or as it is after a bound that only keeps a broken build from
/// hanging. On Windows a thread that was joined may still be listed for a moment, until the system has done with it.
template <class Count, class Measure>
Count onceAt(const Count& expected, Measure measure) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Count count = measure();
  while (!(count == expected) && std::chrono::steady_clock::now() < bound) {
    std::this_thread::yield();
    count = measure();
  }
  return count;
}

/// The thread count once it is `expected`, as `onceAt` waits for it.
inline size_t threadCountOnceAt(size_t expected) { return onceAt(expected, threadCount); }

/// A thread that waits until it is destroyed. Whatever the process starts beside its first thread of its own (a
/// sanitizer's helper, say) is there while one of these lives, so counts taken meanwhile compare alike.
class ParkedThread {
 public:
  ParkedThread() : m_thread([this] { m_point.wait([this] { return m_released; }); }) {}
  ParkedThread(const ParkedThread&) = delete;
  ParkedThread& operator=(const ParkedThread&) = delete;
  ~ParkedThread() {
    m_point.change([this] { m_released = true; });
    m_thread.join();
  }

 private:
  os::WaitPoint m_point;
  bool m_released = false;  // Guarded by m_point.
  std::thread m_thread;
};

}  // namespace test
