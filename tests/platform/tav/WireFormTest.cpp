#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tav/Marshallable.h"
#include "platform/tav/Properties.h"

namespace tav {
namespace {

using namespace std::string_literals;

std::string packed(const std::function<void(Pack&)>& write) {
  BlockBuffer buffer;
  Pack pack(buffer);
  write(pack);
  return std::string(pack.view());
}

TEST(WireFormTest, WritesEachFormAsItsBytes) {
  struct Case {
    const char* form;
    std::function<void(Pack&)> write;
    std::string bytes;
  };
  const Case cases[] = {
      {"u8", [](Pack& p) { p.push_uint8(0xAB); }, "\xAB"s},
      {"bool", [](Pack& p) { p << true << false; }, "\x01\x00"s},
      {"u16", [](Pack& p) { p.push_uint16(0x0102); }, "\x02\x01"s},
      {"u32", [](Pack& p) { p.push_uint32(0x01020304); }, "\x04\x03\x02\x01"s},
      {"u64", [](Pack& p) { p.push_uint64(1); }, "\x01\0\0\0\0\0\0\0"s},
      {"i16", [](Pack& p) { p << int16_t{-2}; }, "\xFE\xFF"s},
      {"str16", [](Pack& p) { p << "ab"s; },
       "\x02\x00"s
       "ab"},
      {"str16 empty", [](Pack& p) { p.push_varstr("", 0); }, "\0\0"s},
      {"str32", [](Pack& p) { p.push_varstr32("abc", 3); },
       "\x03\0\0\0"s
       "abc"},
      {"wstr32", [](Pack& p) { p << std::u16string_view(u"A\u4F60"); }, "\x04\0\0\0A\0\x60\x4F"s},
      {"vector",
       [](Pack& p) {
         p << std::vector<uint16_t>{1, 2};
       },
       "\x02\0\0\0\x01\0\x02\0"s},
      {"empty vector", [](Pack& p) { p << std::vector<uint32_t>{}; }, "\0\0\0\0"s},
      {"list",
       [](Pack& p) {
         p << std::list<uint8_t>{7, 8};
       },
       "\x02\0\0\0\x07\x08"s},
      {"map",
       [](Pack& p) {
         p << std::map<uint8_t, std::string>{{2, "b"}, {1, "a"}};
       },
       "\x02\0\0\0\x01\x01\0a\x02\x01\0b"s},
      {"set",
       [](Pack& p) {
         p << std::set<uint8_t>{9, 3};
       },
       "\x02\0\0\0\x03\x09"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(packed(c.write), c.bytes);
  }
}

TEST(WireFormTest, Str16TakesUpTo65535Bytes) {
  const std::string longest(0xFFFF, 'z');
  EXPECT_EQ(packed([&](Pack& p) { p << longest; }), "\xFF\xFF"s + longest);

  BlockBuffer buffer;
  Pack pack(buffer);
  pack.push_uint8(1);
  try {
    pack << std::string(0x10000, 'z');
    FAIL() << "no error";
  } catch (const PackError& error) {
    EXPECT_STREQ(error.what(), "push_varstr: varstr too big");
  }
  EXPECT_EQ(pack.view(), "\x01");
}

TEST(WireFormTest, PackStartsAtItsOffset) {
  BlockBuffer buffer;
  buffer.append("old bytes", 9);
  Pack pack(buffer, 4);
  pack.push_uint8(5);
  EXPECT_EQ(buffer.view(), "old \x05");
  EXPECT_EQ(pack.view(), "\x05");
}

TEST(WireFormTest, ReadsEachFormBack) {
  const std::string bytes =
      "\xAB\x02\x02\x01\x04\x03\x02\x01\x01\0\0\0\0\0\0\0\x02\0ab\x03\0\0\0abc\x04\0\0\0A\0\x60\x4F"s;
  const Unpack unpack(bytes);
  EXPECT_EQ(unpack.pop_uint8(), 0xAB);
  bool flag = false;
  unpack >> flag;  // Any byte but 0 is true.
  EXPECT_TRUE(flag);
  EXPECT_EQ(unpack.pop_uint16(), 0x0102);
  EXPECT_EQ(unpack.pop_uint32(), 0x01020304u);
  EXPECT_EQ(unpack.pop_uint64(), 1u);
  EXPECT_EQ(unpack.pop_varstr(), "ab");
  EXPECT_EQ(unpack.pop_varstr32(), "abc");
  std::u16string text;
  unpack >> text;
  EXPECT_EQ(text, u"A\u4F60");
  EXPECT_TRUE(unpack.empty());
}

TEST(WireFormTest, WideTextOfOddByteCountConsumesAllItsBytes) {
  const std::string bytes = "\x03\0\0\0A\0B!"s;
  const Unpack unpack(bytes);
  std::u16string text;
  unpack >> text;
  EXPECT_EQ(text, u"A");
  EXPECT_EQ(unpack.size(), 1u);
}

TEST(WireFormTest, ShortDataThrowsAndConsumesNothing) {
  struct Case {
    std::string bytes;
    std::function<void(const Unpack&)> read;
    const char* message;
    size_t left;  ///< What stays unread afterwards.
  };
  const Case cases[] = {
      {"", [](const Unpack& u) { u.pop_uint8(); }, "pop_uint8: not enough data", 0},
      {"\x01", [](const Unpack& u) { u.pop_uint16(); }, "pop_uint16: not enough data", 1},
      {"\x01\x02\x03", [](const Unpack& u) { u.pop_uint32(); }, "pop_uint32: not enough data", 3},
      {"1234567", [](const Unpack& u) { u.pop_uint64(); }, "pop_uint64: not enough data", 7},
      {"12", [](const Unpack& u) { u.pop_fetch_ptr(3); }, "pop_fetch_ptr: not enough data", 2},
      // The length is consumed before its bytes are found missing.
      {"\x05\0abc"s, [](const Unpack& u) { u.pop_varstr(); }, "pop_fetch_ptr: not enough data", 3},
      {"\xFF\xFF\xFF\xFF"s
       "abc",
       [](const Unpack& u) { u.pop_varstr32(); }, "pop_fetch_ptr: not enough data", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Unpack unpack(c.bytes);
    try {
      c.read(unpack);
      FAIL() << "no error";
    } catch (const UnpackError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(unpack.size(), c.left);
  }
}

TEST(WireFormTest, ContainersAddToWhatTheyHold) {
  std::vector<uint8_t> sequence{1};
  const std::string sequenceBytes = "\x02\0\0\0\x07\x08"s;
  Unpack(sequenceBytes) >> sequence;
  EXPECT_EQ(sequence, (std::vector<uint8_t>{1, 7, 8}));

  // Of two equal keys the first is kept, and so is what the map held.
  std::map<uint8_t, uint8_t> map{{5, 50}};
  const std::string mapBytes = "\x03\0\0\0\x01\x0A\x01\x0B\x05\x0C"s;
  Unpack(mapBytes) >> map;
  EXPECT_EQ(map, (std::map<uint8_t, uint8_t>{{1, 10}, {5, 50}}));
}

// A count from outside may lie; only the elements that are really there take memory.
TEST(WireFormTest, LyingCountEndsInAnErrorAfterTheRealElements) {
  std::vector<uint32_t> sequence;
  const std::string bytes = "\xFF\xFF\xFF\xFF\x01\0\0\0\x02\0\0\0"s;
  const Unpack unpack(bytes);
  EXPECT_THROW(unpack >> sequence, UnpackError);
  EXPECT_EQ(sequence, (std::vector<uint32_t>{1, 2}));
  EXPECT_LT(sequence.capacity(), 16u);
}

struct Inner : Record<Inner> {
  uint16_t a = 0;
  std::string text;
  static auto fields(auto& self) { return std::tie(self.a, self.text); }
};

struct Outer : Record<Outer> {
  uint32_t id = 0;
  Inner inner;
  std::vector<Inner> list;
  static auto fields(auto& self) { return std::tie(self.id, self.inner, self.list); }
};

struct Nothing : Marshallable {
  void marshal(Pack& /*pack*/) const override {}
  void unmarshal(const Unpack& /*unpack*/) override {}
};

TEST(WireFormTest, RecordsNestInPlace) {
  Outer outer;
  outer.id = 7;
  outer.inner = Inner::of(uint16_t{1}, "x"s);
  outer.list.push_back(Inner::of(uint16_t{2}, "yz"s));
  const std::string bytes = outer.pack_to_string();
  EXPECT_EQ(bytes, "\x07\0\0\0\x01\0\x01\0x\x01\0\0\0\x02\0\x02\0yz"s);

  const auto back = unpacked<Outer>(bytes);
  EXPECT_EQ(back.id, 7u);
  EXPECT_EQ(back.inner.text, "x");
  ASSERT_EQ(back.list.size(), 1u);
  EXPECT_EQ(back.list[0].text, "yz");

  EXPECT_EQ(Nothing().pack_to_string(), "");
  std::ostringstream trace;
  Nothing().trace(trace);
  EXPECT_EQ(trace.str(), "trace Marshallable [ not immplement ]");
}

TEST(WireFormTest, ReadingStopsWhereTheDataEndsAndKeepsWhatWasRead) {
  Outer outer;
  const std::string bytes = "\x07\0\0\0\x01\0\x05\0ab"s;
  EXPECT_THROW(outer.unmarshal(Unpack(bytes)), UnpackError);
  EXPECT_EQ(outer.id, 7u);
  EXPECT_EQ(outer.inner.a, 1u);
}

TEST(PropertiesTest, PacksByKeyAndLetsTheLastEqualKeyWin) {
  Properties properties;
  properties.props = {{3, "c"}, {2, "bb"}};
  EXPECT_EQ(properties.pack_to_string(), "\x02\0\0\0\x02\0\x02\0bb\x03\0\x01\0c"s);

  Properties read;
  read.props = {{9, "kept"}};
  const std::string bytes = "\x02\0\0\0\x1A\0\x01\0a\x1A\0\x01\0b"s;
  read.unmarshal(Unpack(bytes));
  EXPECT_EQ(read.props, (std::map<uint16_t, std::string>{{0x1A, "b"}, {9, "kept"}}));

  std::ostringstream trace;
  read.trace(trace);
  trace << 10;  // The base goes back to decimal.
  EXPECT_EQ(trace.str(), "(9,kept)\n(1a,b)\n10");
}

}  // namespace
}  // namespace tav
