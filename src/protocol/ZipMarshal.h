#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tav/Marshallable.h"

namespace protocol::session {

namespace zip {

/// A zlib stream of `raw` at the fastest level. Throws tav::PackError when zlib fails.
std::string compress(std::string_view raw);

/// The `rawLength` bytes that `zipped` inflates to. Throws tav::UnpackError for an empty stream, a broken one, or a
/// length that no stream of this size can yield, which is refused before anything is allocated.
std::string uncompress(std::string_view zipped, uint32_t rawLength);

}  // namespace zip

/// `Inner` on the wire as a zlib stream: u32 length of the record's own bytes, then a str32 of the stream.
template <class Inner, uint32_t Uri>
struct ZipMarshal : Inner {
  static constexpr uint32_t kUri = Uri;

  void marshal(tav::Pack& pack) const final {
    tav::BlockBuffer buffer;
    tav::Pack raw(buffer);
    Inner::marshal(raw);
    // Nothing is written unless the stream was made.
    const std::string zipped = zip::compress(raw.view());
    pack.push_uint32(static_cast<uint32_t>(raw.view().size())).push_varstr32(zipped);
  }

  void unmarshal(const tav::Unpack& unpack) final {
    const uint32_t rawLength = unpack.pop_uint32();
    const std::string raw = zip::uncompress(unpack.pop_varstr32(), rawLength);
    Inner::unmarshal(tav::Unpack(raw));
  }
};

}  // namespace protocol::session
