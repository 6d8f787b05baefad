#include "protocol/StatisticsTrace.h"

namespace protocol::session {

namespace {

// A minute's report packs thousands of entries; one kept buffer per thread packs them without allocating.
tav::BlockBuffer& entryBuffer() {
  thread_local tav::BlockBuffer buffer;
  return buffer;
}

}  // namespace

std::string packedTraceEntry(uint32_t key, const tav::Marshallable& trace) {
  tav::Pack pack(entryBuffer());
  pack << key << trace;
  return std::string(pack.view());
}

std::string packedTraceCount(uint32_t count) {
  tav::Pack pack(entryBuffer());
  pack << count;
  return std::string(pack.view());
}

}  // namespace protocol::session
