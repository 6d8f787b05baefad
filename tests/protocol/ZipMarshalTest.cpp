/*
 * Packs and reads zipped trace records and checks both directions against zlib called directly.
 * One sample exists twice, as a record and as its raw bytes laid out by hand, so a packed record
 * is checked by inflating it and a reader by feeding it a stream deflated here. The wire form is a
 * 32-bit raw length, then a 32-bit stream length and the stream. The later tests bend one of these
 * parts at a time.
 */
#include "protocol/ZipMarshal.h"

#include <zlib.h>

#include "protocol/StatisticsDetail.h"
#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::str16;
using wire::str32;
using wire::u32;

// `length` is the room offered, not a promise: uncompress puts the count it produced into `size`,
// and the result is trimmed to that.
std::string inflated(std::string_view zipped, size_t length) {
  std::string raw(length, '\0');
  auto size = static_cast<uLongf>(length);
  EXPECT_EQ(::uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(zipped.data()),
                         static_cast<uLong>(zipped.size())),
            Z_OK);
  raw.resize(size);
  return raw;
}

// compressBound gives the worst case, so the buffer cannot run short; the resize then drops the
// unused tail.
std::string deflated(std::string_view raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string zipped(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(zipped.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                      static_cast<uLong>(raw.size()), 1),
            Z_OK);
  zipped.resize(size);
  return zipped;
}

PAudioDetailTraceZip sampleTrace() {
  PAudioDetailTraceZip trace;
  trace.uid = 1;
  trace.sid = 2;
  trace.startTime = 3;
  trace.version = "v";
  trace.jitterWords = {4, 5};
  trace.traces = {{6, std::vector<std::string>(300, "packet")}};
  return trace;
}

// Must change together with sampleTrace. The fields take 39 bytes and each string 2 + 6, so the
// whole is 39 + 300 * 8 = 2439 bytes.
std::string sampleRaw() {
  std::string raw = u32(1) + u32(2) + u32(3) + str16("v") + u32(2) + u32(4) + u32(5) + u32(1) + u32(6) + u32(300);
  for (int i = 0; i < 300; ++i) raw += str16("packet");
  return raw;
}

TEST(ZipMarshal, WritesTheRawLengthThenTheStream) {
  const std::string bytes = sampleTrace().pack_to_string();
  const std::string raw = sampleRaw();
  tav::Unpack unpack(bytes);
  ASSERT_EQ(unpack.pop_uint32(), raw.size());
  const std::string_view zipped = unpack.pop_varstr32();
  EXPECT_TRUE(unpack.empty());
  EXPECT_LT(zipped.size(), raw.size() / 10);
  EXPECT_EQ(inflated(zipped, raw.size()), raw);
}

TEST(ZipMarshal, ReadsWhatAPeerZipped) {
  const std::string raw = sampleRaw();
  PAudioDetailTraceFrameZip trace;
  const std::string exact = u32(static_cast<uint32_t>(raw.size())) + str32(deflated(raw));
  trace.unmarshal(tav::Unpack(exact));
  EXPECT_EQ(trace.startTime, 3u);
  EXPECT_EQ(trace.jitterWords, (std::vector<uint32_t>{4, 5}));
  ASSERT_EQ(trace.traces.at(6).size(), 300u);
  EXPECT_EQ(trace.traces.at(6).back(), "packet");
}

TEST(ZipMarshal, RefusesBrokenStreams) {
  const std::string raw = sampleRaw();
  const std::string zipped = deflated(raw);
  const auto length = static_cast<uint32_t>(raw.size());
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // A length one short leaves no room for the last byte and fails in zlib, while the last case
  // fails earlier, as the stream's own length asks for one byte more than follows.
  const Case cases[] = {
      {"empty stream", u32(length) + str32(""), "zip data is zero"},
      {"not a stream", u32(length) + str32("not zlib at all"), "unzip error"},
      {"cut stream", u32(length) + str32(zipped.substr(0, zipped.size() / 2)), "unzip error"},
      {"too short a length", u32(length - 1) + str32(zipped), "unzip error"},
      // Deflate cannot grow 16 bytes into 4 GiB, so nothing is allocated for the claim.
      {"impossible length", u32(0xFFFFFFFF) + str32(deflated("0123456789")), "unzip error"},
      {"stream cut off", u32(length) + u32(static_cast<uint32_t>(zipped.size())) + zipped.substr(1),
       "pop_fetch_ptr: not enough data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PAudioDetailTraceZip trace;
    try {
      trace.unmarshal(tav::Unpack(c.bytes));
      ADD_FAILURE() << "read";
    } catch (const tav::UnpackError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

// The raw length is an upper bound: 2539 is claimed, 2439 come out, and the record still reads.
TEST(ZipMarshal, ALengthLongerThanTheStreamReadsWhatItHolds) {
  const std::string raw = sampleRaw();
  PAudioDetailTraceZip trace;
  const std::string overclaimed = u32(static_cast<uint32_t>(raw.size() + 100)) + str32(deflated(raw));
  trace.unmarshal(tav::Unpack(overclaimed));
  EXPECT_EQ(trace.traces.at(6).size(), 300u);
}

}  // namespace
}  // namespace protocol::session
