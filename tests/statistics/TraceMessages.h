#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/AudioEventMessage.h"
#include "protocol/StatisticsTrace.h"

// Builders of the messages that the traces take, as the voice path fills them.

namespace trace_test {

template <class M>
M playOrLoss(uint32_t uid, uint32_t seq, uint32_t time, uint32_t jitterTime = 0) {
  M message;
  message.uid = uid;
  message.seq = seq;
  message.time = time;
  message.jitterTime = jitterTime;
  return message;
}

template <class M>
M resend(uint32_t uid, uint32_t seq, uint32_t count, uint32_t time, ResendSource source) {
  M message;
  message.uid = uid;
  message.seq = seq;
  message.count = count;
  message.time = time;
  message.source = source;
  return message;
}

/// A trace map as the server reads it: one packed entry per record.
template <class Trace>
std::vector<std::string> entries(const std::map<uint32_t, Trace>& traces) {
  std::vector<std::string> packed;
  packed.reserve(traces.size());
  for (const auto& [key, trace] : traces) packed.push_back(protocol::session::packedTraceEntry(key, trace));
  return packed;
}

inline AudioEventMessage_TimeOut tick(uint32_t n) { return AudioEventMessage_TimeOut{.tick = n}; }

}  // namespace trace_test
