#include "platform/qvutility/qvBaseFunc.h"

#include <cstring>

#include <xxhash.h>

namespace QvUtility::qvBaseFunc {

std::array<uint8_t, 16> qvUtilitym2(std::string_view bytes) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
  std::array<uint8_t, 16> token{};
  static_assert(sizeof canonical.digest == token.size());
  std::memcpy(token.data(), canonical.digest, token.size());
  return token;
}

}  // namespace QvUtility::qvBaseFunc
