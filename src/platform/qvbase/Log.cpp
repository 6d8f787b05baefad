#include "platform/qvbase/Log.h"

#include <atomic>

namespace {

std::atomic<ILogSink*> g_sink{nullptr};

}  // namespace

void SetLogSink(ILogSink* sink) { g_sink = sink; }

bool IsLogLevelEnabled(uint16_t level) {
  ILogSink* sink = g_sink;
  return sink != nullptr && sink->isEnabled(level);
}

void DoLog(uint16_t level, const char* module, const char* file, uint16_t line, const char* function,
           const char16_t* text) {
  if (ILogSink* sink = g_sink) sink->write({level, module, file, line, function, text});
}
