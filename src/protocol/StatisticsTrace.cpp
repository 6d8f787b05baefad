#include "protocol/StatisticsTrace.h"

namespace protocol::session {

// A minute's report packs thousands of entries. Each buffer's block is one that the last left behind, so they cost no
// trip through the heap.
std::string packedTraceEntry(uint32_t key, const tav::Marshallable& trace) {
  tav::BlockBuffer buffer;
  tav::Pack pack(buffer);
  pack << key << trace;
  return std::string(pack.view());
}

std::string packedTraceCount(uint32_t count) {
  tav::BlockBuffer buffer;
  tav::Pack pack(buffer);
  pack << count;
  return std::string(pack.view());
}

}  // namespace protocol::session
