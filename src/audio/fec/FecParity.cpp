#include "audio/fec/FecParity.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/LogRecord.h"

namespace fec {
namespace {

constexpr size_t kLengthField = 2;
constexpr size_t kLengthMask = 0xFFFF;

}  // namespace

void addMember(std::string& parity, std::string_view member) {
  // The length field holds 16 bits, and the parity covers only as many bytes as it says.
  member = member.substr(0, member.size() & kLengthMask);
  if (member.empty()) return;
  const size_t length = member.size();
  if (parity.size() < length + kLengthField) parity.resize(length + kLengthField, '\0');
  parity[0] = static_cast<char>(parity[0] ^ static_cast<char>(length >> 8));
  parity[1] = static_cast<char>(parity[1] ^ static_cast<char>(length & 0xFF));
  char* out = parity.data() + kLengthField;
  // Eight bytes at a time: a byte loop over char pointers, which may alias, is left scalar by the compiler.
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
    uint64_t word = 0, other = 0;
    std::memcpy(&word, out + i, sizeof word);
    std::memcpy(&other, member.data() + i, sizeof other);
    word ^= other;
    std::memcpy(out + i, &word, sizeof word);
  }
  for (; i < length; ++i) out[i] = static_cast<char>(out[i] ^ member[i]);
}

bool extractMember(std::string& parity) {
  const size_t length =
      parity.size() < kLengthField ? 0 : size_t{static_cast<uint8_t>(parity[0])} << 8 | static_cast<uint8_t>(parity[1]);
  if (parity.size() < length + kLengthField || parity.size() < kLengthField) {
    LOG_RECORD("fec::extractMember") << "[FEC] Not enough data when extracting from FEC.";
    parity.clear();
    return false;
  }
  if (length == 0) {
    parity.clear();
    return false;
  }
  parity.erase(0, kLengthField);
  parity.resize(length);
  return true;
}

}  // namespace fec
