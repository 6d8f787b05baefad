#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace QvUtility::qvBaseFunc {

/// A 16-byte token over `bytes` that the server can compute again: XXH3's 128-bit hash, seed 0, in its canonical
/// (big-endian) byte order, so it is the same on every platform.
std::array<uint8_t, 16> qvUtilitym2(std::string_view bytes);

}  // namespace QvUtility::qvBaseFunc
