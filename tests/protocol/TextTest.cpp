#include "protocol/Text.h"

#include <gtest/gtest.h>

#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::packed;
using wire::spaced;
using wire::unpackedHex;

TextChatExProperties roleAndGender() {
  TextChatExProperties properties;
  properties.props = {{uint16_t(TextChatExKey::kGender), "1"}, {uint16_t(TextChatExKey::kRole), "5"}};
  return properties;
}

TEST(TextRecords, ChatTextsPackTheirFieldsInOrder) {
  PChatText text = PChatText::of(0x04030201u, 0x14131211u, std::string("hi"));
  PChatText3 text3;
  static_cast<PChatText&>(text3) = text;
  PChatText2 text2;
  static_cast<PChatText&>(text2) = text;
  text2.nick = "Bo";
  text2.properties = roleAndGender();

  PBroadcastText4 broadcast;
  broadcast.uid = 0x04030201, broadcast.value1 = 0x14131211, broadcast.value2 = 0x24232221;
  broadcast.receivers = {42, 43};
  broadcast.text1 = "a", broadcast.text2 = "bc", broadcast.nick = "N";
  broadcast.properties = roleAndGender();

  const struct {
    const char* name;
    const tav::Marshallable& record;
    const char* bytes;
  } cases[] = {
      {"chat text", text, "01020304 11121314 0200 6869"},
      {"chat text 3", text3, "01020304 11121314 0200 6869"},
      {"chat text 2", text2, "01020304 11121314 0200 6869 0200 426f  02000000 0200 0100 35 0300 0100 31"},
      {"broadcast text", broadcast,
       "01020304 11121314 21222324  02000000 2a000000 2b000000  0100 61 0200 6263 0100 4e"
       "  02000000 0200 0100 35 0300 0100 31"},
  };
  for (const auto& c : cases) EXPECT_EQ(packed(c.record), spaced(c.bytes)) << c.name;
}

TEST(TextRecords, HugeChannelTextReadsPropertiesOnlyWhenTheyFollow) {
  const auto bare = unpackedHex<PChatText2>("01020304 11121314 0200 6869 0200 426f");
  EXPECT_EQ(bare.uid, 0x04030201u);
  EXPECT_EQ(bare.pid, 0x14131211u);
  EXPECT_EQ(bare.text, "hi");
  EXPECT_EQ(bare.nick, "Bo");
  EXPECT_TRUE(bare.properties.props.empty());

  // Of a key that comes twice, the last one stays.
  const auto full = unpackedHex<PChatText2>("01020304 11121314 0200 6869 0200 426f 02000000 0300 0100 30 0300 0100 31");
  EXPECT_EQ(full.properties.props, (std::map<uint16_t, std::string>{{3, "1"}}));

  EXPECT_THROW(unpackedHex<PChatText2>("01020304 11121314 0200 6869"), tav::UnpackError);
}

TEST(TextRecords, BroadcastTextReadsNickAndPropertiesTogether) {
  const auto bare = unpackedHex<PBroadcastText4>("01020304 11121314 21222324 01000000 2a000000 0100 61 0200 6263");
  EXPECT_EQ(bare.uid, 0x04030201u);
  EXPECT_EQ(bare.value1, 0x14131211u);
  EXPECT_EQ(bare.value2, 0x24232221u);
  EXPECT_EQ(bare.receivers, (std::vector<uint32_t>{42}));
  EXPECT_EQ(bare.text1, "a");
  EXPECT_EQ(bare.text2, "bc");
  EXPECT_EQ(bare.nick, "");
  EXPECT_TRUE(bare.properties.props.empty());

  const auto full =
      unpackedHex<PBroadcastText4>("01020304 11121314 21222324 00000000 0000 0000 0100 4e 01000000 0200 0100 37");
  EXPECT_EQ(full.nick, "N");
  EXPECT_EQ(full.properties.props, (std::map<uint16_t, std::string>{{2, "7"}}));
}

TEST(TextRecords, ChatTextCarriesItsFormatFirstInWideText) {
  EXPECT_EQ(packed(TextChatFormat()), spaced("00000000 0a000000 4100 7200 6900 6100 6c00 00000000 00000000"));

  // format1, the font "Ab", format2, format3, the text u"hé", the trailing word.
  const char* bytes = "01020304 04000000 4100 6200 11121314 21222324 04000000 6800 e900 31323334";
  TextChat chat;
  chat.format1 = 0x04030201, chat.fontName = u"Ab", chat.format2 = 0x14131211, chat.format3 = 0x24232221;
  chat.text = u"h\u00e9", chat.reserved = 0x34333231;
  EXPECT_EQ(packed(chat), spaced(bytes));

  const auto read = unpackedHex<TextChat>(bytes);
  EXPECT_EQ(read.format1, 0x04030201u);
  EXPECT_EQ(read.fontName, u"Ab");
  EXPECT_EQ(read.format2, 0x14131211u);
  EXPECT_EQ(read.format3, 0x24232221u);
  EXPECT_EQ(read.text, u"h\u00e9");
  EXPECT_EQ(read.reserved, 0x34333231u);

  // A font name that claims more than there is.
  EXPECT_THROW(unpackedHex<TextChat>("01020304 ffffff7f 4100"), tav::UnpackError);
}

TEST(TextRecords, NoticeReadsValueThenMessage) {
  const auto notice = unpackedHex<PNotifySession>("01020304 0200 6f6b");
  EXPECT_EQ(notice.value, 0x04030201u);
  EXPECT_EQ(notice.message, "ok");
  EXPECT_THROW(unpackedHex<PNotifySession>("01020304 0300 6f6b"), tav::UnpackError);
}

}  // namespace
}  // namespace protocol::session
