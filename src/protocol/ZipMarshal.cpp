/*
 * Wraps zlib's one-shot calls so that a record can travel as a compressed string. The packing side
 * sizes its buffer for zlib's worst case and trims it afterwards. The unpacking side gets the raw
 * length from its caller and weighs it against the stream's size before it allocates.
 */
#include "protocol/ZipMarshal.h"

#include <zlib.h>

#include "platform/tav/Errors.h"

namespace protocol::session::zip {

namespace {

// Deflate cannot do better than 1032 to 1, so a longer claim is a lie that would only cost memory.
constexpr uint64_t kMaxInflateRatio = 1032;

}  // namespace

std::string compress(std::string_view raw) {
  const auto rawSize = static_cast<uLong>(raw.size());
  uLongf zippedSize = compressBound(rawSize);
  // zippedSize goes in as the buffer's capacity and comes back as the stream's real length, hence
  // the resize below.
  std::string zipped(zippedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(zipped.data()), &zippedSize, reinterpret_cast<const Bytef*>(raw.data()),
                rawSize, Z_BEST_SPEED) != Z_OK) {
    throw tav::PackError("zip error");
  }
  zipped.resize(zippedSize);
  return zipped;
}

std::string uncompress(std::string_view zipped, uint32_t rawLength) {
  if (zipped.empty()) throw tav::UnpackError("zip data is zero");
  // The product is 64 bits wide. A 10-byte stream may claim 10320 bytes, and 10321 is refused.
  if (rawLength > zipped.size() * kMaxInflateRatio) throw tav::UnpackError("unzip error");
  std::string raw(rawLength, '\0');
  uLongf rawSize = rawLength;
  // The leading :: picks zlib's function; without it this would name the function being defined.
  if (::uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize, reinterpret_cast<const Bytef*>(zipped.data()),
                   static_cast<uLong>(zipped.size())) != Z_OK) {
    throw tav::UnpackError("unzip error");
  }
  // A stream that ends before rawLength bytes still gives Z_OK, so the result may be shorter than
  // asked for.
  raw.resize(rawSize);
  return raw;
}

}  // namespace protocol::session::zip
