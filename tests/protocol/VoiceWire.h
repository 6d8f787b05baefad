#pragma once

// Checks a record against bytes worked out by hand. Each field of the record under test holds a value of its own,
// so a pair of fields swapped in the code shows as bytes out of place, which a round trip alone would not reveal.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/tav/Marshallable.h"
#include "protocol/Resend.h"
#include "protocol/Voice.h"

namespace voicewire {

/// Bytes from hex pairs; blanks and bars only group them for the reader.
inline std::string bytes(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int nibble;
    if (c >= '0' && c <= '9') {
      nibble = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      nibble = c - 'a' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = nibble;
    } else {
      out.push_back(static_cast<char>(high << 4 | nibble));
      high = -1;
    }
  }
  EXPECT_LT(high, 0) << "odd number of hex digits in " << hex;
  return out;
}

inline std::string hex(std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

/// `record` packs to exactly `wire`; `wire` reads back, to its last byte, into a record whose fields, as `tie` lists
/// them, equal the record's; and every prefix shorter than `shortest` bytes fails to read.
template <class R, class Tie>
void expectWire(const R& record, std::string_view wire, Tie tie, size_t shortest = std::numeric_limits<size_t>::max()) {
  const std::string expected = bytes(wire);
  EXPECT_EQ(hex(record.pack_to_string()), hex(expected));

  R read;
  const tav::Unpack unpack(expected);
  read.unmarshal(unpack);
  EXPECT_TRUE(unpack.empty()) << unpack.size() << " bytes left unread";
  EXPECT_EQ(tie(read), tie(record));

  for (size_t length = 0; length < std::min(shortest, expected.size()); ++length) {
    R truncated;
    EXPECT_THROW(truncated.unmarshal(tav::Unpack(std::string_view(expected).substr(0, length))), tav::UnpackError)
        << "read from the first " << length << " bytes";
  }
}

/// The same for a record that lists its own fields.
template <class R>
void expectWire(const R& record, std::string_view wire) {
  expectWire(record, wire, [](const R& r) { return R::fields(r); });
}

}  // namespace voicewire

namespace protocol::session {

inline void PrintTo(const VoiceBytes& value, std::ostream* out) { *out << '"' << value.view() << '"'; }

inline bool operator==(const SeqSegment& a, const SeqSegment& b) {
  return SeqSegment::fields(a) == SeqSegment::fields(b);
}
inline void PrintTo(const SeqSegment& value, std::ostream* out) {
  *out << '{' << value.first << ", " << value.last << '}';
}

inline bool operator==(const PVoiceNakPerUser& a, const PVoiceNakPerUser& b) {
  return PVoiceNakPerUser::fields(a) == PVoiceNakPerUser::fields(b);
}

}  // namespace protocol::session
