#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Allocations.h"
#include "platform/qvbase/Log.h"

namespace test {

/// A log line as the sink saw it.
struct CapturedLine {
  uint16_t level = 0;
  std::string module, file;
  uint16_t line = 0;
  std::string function;
  std::u16string text;
};

/// Takes the process's log while it lives.
class LogCapture final : public ILogSink {
 public:
  explicit LogCapture(bool enabled = true) : m_enabled(enabled) { SetLogSink(this); }
  ~LogCapture() { SetLogSink(nullptr); }

  bool isEnabled(uint16_t) override { return m_enabled; }

  void write(const LogLine& line) override {
    const size_t before = allocationsOnThisThread();
    const std::lock_guard guard(m_lock);
    m_lines.push_back({line.level, line.module, line.file, line.line, line.function, std::u16string(line.text)});
    m_sinkAllocations += allocationsOnThisThread() - before;
  }

  /// What the sink itself took, so that a test can leave it out.
  size_t sinkAllocations() const {
    const std::lock_guard guard(m_lock);
    return m_sinkAllocations;
  }

  std::vector<CapturedLine> lines() const {
    const std::lock_guard guard(m_lock);
    return m_lines;
  }

  CapturedLine last() const {
    const std::lock_guard guard(m_lock);
    return m_lines.empty() ? CapturedLine{} : m_lines.back();
  }

 private:
  const bool m_enabled;
  mutable std::mutex m_lock;  // Guards the lines, which any thread may write.
  std::vector<CapturedLine> m_lines;
  size_t m_sinkAllocations = 0;
};

}  // namespace test
