#pragma once

// Parity worked out the long way, straight from its definition, to check the incremental one against: every member
// framed as [u16 length, big-endian][bytes], padded with zeros to the longest, and all of them XORed together.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

inline std::string referenceParity(const std::vector<std::string>& members) {
  size_t longest = 0;
  for (const std::string& member : members) longest = std::max(longest, member.size() + 2);
  std::vector<uint8_t> sum(longest, 0);
  for (const std::string& member : members) {
    if (member.empty()) continue;
    std::vector<uint8_t> framed(longest, 0);
    framed[0] = static_cast<uint8_t>(member.size() >> 8);
    framed[1] = static_cast<uint8_t>(member.size());
    std::copy(member.begin(), member.end(), framed.begin() + 2);
    for (size_t i = 0; i < longest; ++i) sum[i] ^= framed[i];
  }
  return {sum.begin(), sum.end()};
}
