/*
 * Installs itself as the log sink for its lifetime and keeps the lines for tests to count.
 */
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qvbase/Log.h"

/// Collects the log lines written while it lives, as ASCII text.
class LogCapture : public ILogSink {
 public:
  LogCapture() { SetLogSink(this); }
  // A copy's destructor would remove the sink while the first object still lives.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Sets no sink rather than the earlier one, so two captures must not overlap.
  ~LogCapture() { SetLogSink(nullptr); }

  bool isEnabled(uint16_t /*level*/) override { return true; }
  void write(const LogLine& line) override {
    std::string text;
    for (char16_t unit : line.text) text.push_back(static_cast<char>(unit));
    m_lines.push_back(std::move(text));
  }

  // Matches whole lines, not parts of them.
  size_t count(std::string_view text) const {
    return static_cast<size_t>(std::count(m_lines.begin(), m_lines.end(), text));
  }
  const std::vector<std::string>& lines() const { return m_lines; }

 private:
  std::vector<std::string> m_lines;
};
