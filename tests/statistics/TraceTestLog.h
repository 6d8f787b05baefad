/*
 * Makes itself the log sink for its own lifetime and stores each line's text under a mutex for
 * tests to search; because the destructor sets the sink to null, two instances must not overlap.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qvbase/Log.h"

/// Catches the log lines written while it lives, as ASCII text.
class TraceTestLog final : public ILogSink {
 public:
  TraceTestLog() { SetLogSink(this); }
  ~TraceTestLog() { SetLogSink(nullptr); }

  bool isEnabled(uint16_t) override { return true; }
  void write(const LogLine& line) override {
    std::string text(line.text.begin(), line.text.end());
    const std::lock_guard guard(m_lock);
    m_lines.push_back(std::move(text));
  }

  std::vector<std::string> lines() {
    const std::lock_guard guard(m_lock);
    return m_lines;
  }

  size_t count(std::string_view part) {
    size_t n = 0;
    // Searches the copy from lines(), which has released the lock by then.
    for (const std::string& line : lines()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};
