#pragma once

#include <cstdint>
#include <string_view>

/// One line of the log. Its texts are valid during the call only.
struct LogLine {
  uint16_t level = 0;
  const char* module = "";
  const char* file = "";
  uint16_t line = 0;
  const char* function = "";
  std::u16string_view text;  ///< Empty when the level was disabled.
};

/// Where the log goes. It is called from every thread, with locks held, and must not call back into the module.
class ILogSink {
 public:
  virtual bool isEnabled(uint16_t level) = 0;
  virtual void write(const LogLine& line) = 0;

 protected:
  ~ILogSink() = default;
};

/// Sets the process's sink; with none, as at the start, every level is disabled. Returns once no thread uses the
/// sink that was set before, which the caller may then destroy. Not to be called from a sink.
void SetLogSink(ILogSink* sink);

bool IsLogLevelEnabled(uint16_t level);

void DoLog(uint16_t level, const char* module, const char* file, uint16_t line, const char* function,
           const char16_t* text);
