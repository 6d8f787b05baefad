#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qvbase/Log.h"

namespace test {

/// A log line as the sink saw it.
struct CapturedLine {
  uint16_t level = 0;
  std::string module, file;
  uint16_t line = 0;
  std::string function;
  std::u16string text;

  /// "function: text", with '?' for each unit beyond ASCII: the module's lines are ASCII but for paths.
  std::string narrow() const {
    std::string out = function + ": ";
    for (const char16_t unit : text) out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return out;
  }
};

/// Whether the sink asks for the text of a line, or only learns that a line was written.
enum class LogLevels : bool { kDisabled, kEnabled };

/// Takes the process's log while it lives; any thread may write to it.
class LogCapture final : public ILogSink {
 public:
  /// The heap allocations made by the calling thread so far, in a program that counts them.
  using AllocationCounter = size_t (*)();

  /// With `counter`, the sink keeps count of what it allocates itself, so that a test can leave that out.
  explicit LogCapture(LogLevels levels = LogLevels::kEnabled, AllocationCounter counter = nullptr)
      : m_enabled(levels == LogLevels::kEnabled), m_counter(counter) {
    SetLogSink(this);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() { SetLogSink(nullptr); }

  bool isEnabled(uint16_t /*level*/) override { return m_enabled; }

  void write(const LogLine& line) override {
    const size_t before = m_counter ? m_counter() : 0;
    const std::lock_guard guard(m_lock);
    m_lines.push_back({line.level, line.module, line.file, line.line, line.function, std::u16string(line.text)});
    if (m_counter) m_sinkAllocations += m_counter() - before;
  }

  /// What the sink itself allocated; 0 without a counter.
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

  /// The lines, each in its narrow form, that hold `part` there.
  std::vector<std::string> with(std::string_view part) const {
    std::vector<std::string> found;
    for (const CapturedLine& line : lines()) {
      std::string text = line.narrow();
      if (text.find(part) != std::string::npos) found.push_back(std::move(text));
    }
    return found;
  }

  size_t count(std::string_view part) const { return with(part).size(); }

  /// Whether a line reads exactly `text`, from `module` when one is named.
  bool has(std::u16string_view text, std::string_view module = {}) const {
    const std::lock_guard guard(m_lock);
    return std::any_of(m_lines.begin(), m_lines.end(), [&](const CapturedLine& line) {
      return line.text == text && (module.empty() || line.module == module);
    });
  }

  /// Whether any line holds `part`, as it was written.
  bool mentions(std::u16string_view part) const {
    const std::lock_guard guard(m_lock);
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const CapturedLine& line) { return line.text.find(part) != std::u16string::npos; });
  }

  void clear() {
    const std::lock_guard guard(m_lock);
    m_lines.clear();
  }

 private:
  const bool m_enabled;
  const AllocationCounter m_counter;
  mutable std::mutex m_lock;  // Guards the lines and the count, which any thread may write.
  std::vector<CapturedLine> m_lines;
  size_t m_sinkAllocations = 0;
};

}  // namespace test
