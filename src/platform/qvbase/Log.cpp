#include "platform/qvbase/Log.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/os/Mutex.h"

namespace {

// A replacement of the sink has to wait for the lines that are still being written to the old one, but a stream of
// new lines must not hold it off for ever. So each use counts itself under the current epoch, and a replacement
// starts a new epoch and waits for the old one's count to drop to zero: only uses that began before it can keep it.
std::atomic<ILogSink*> g_sink{nullptr};
std::atomic<uint32_t> g_epoch{0};
std::atomic<uint32_t> g_users[2];
os::Mutex g_replacing;  // one replacement at a time

class SinkUse {
 public:
  SinkUse() {
    for (;;) {
      m_epoch = g_epoch.load();
      ++g_users[m_epoch & 1];
      // Counted under an epoch that has already ended, a replacement might not have seen it.
      if (g_epoch.load() == m_epoch) break;
      --g_users[m_epoch & 1];
    }
    m_sink = g_sink.load();
  }
  SinkUse(const SinkUse&) = delete;
  SinkUse& operator=(const SinkUse&) = delete;
  ~SinkUse() { --g_users[m_epoch & 1]; }

  ILogSink* sink() const { return m_sink; }

 private:
  uint32_t m_epoch = 0;
  ILogSink* m_sink = nullptr;
};

bool hasSink() { return g_sink.load(std::memory_order_relaxed) != nullptr; }

}  // namespace

void SetLogSink(ILogSink* sink) {
  const std::lock_guard lock(g_replacing);
  g_sink = sink;
  const uint32_t ended = g_epoch++;
  while (g_users[ended & 1] != 0) std::this_thread::yield();
}

bool IsLogLevelEnabled(uint16_t level) {
  if (!hasSink()) return false;
  const SinkUse use;
  return use.sink() != nullptr && use.sink()->isEnabled(level);
}

void DoLog(uint16_t level, const char* module, const char* file, uint16_t line, const char* function,
           const char16_t* text) {
  if (!hasSink()) return;
  const SinkUse use;
  if (use.sink() == nullptr) return;
  const auto orEmpty = [](const char* name) { return name != nullptr ? name : ""; };
  use.sink()->write({level, orEmpty(module), orEmpty(file), line, orEmpty(function), text != nullptr ? text : u""});
}
