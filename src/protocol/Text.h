#pragma once

// Channel text, broadcast text and server notices. A chat text travels as a packed TextChat inside the `text`
// field of a PChatText, so a malformed one is found only when that field is read in turn.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/tav/Marshallable.h"
#include "platform/tav/Properties.h"
#include "protocol/Uri.h"

namespace protocol::session {

/// Text of a broadcast, handed to the host as it came; the module reads nothing of it.
inline constexpr uint32_t kBroadcastTextUri = sessionUri(201);

/// Who sent a text: keys below, decimal texts as values.
struct TextChatExProperties : tav::Properties {};

enum class TextChatExKey : uint16_t {
  kRole = 2,
  kGender = 3,
  kImId = 4,
  /// "1" for a VIP number; absent otherwise.
  kVipNumber = 5,
};

/// Channel text, both ways.
struct PChatText : tav::Record<PChatText> {
  static constexpr uint32_t kUri = sessionUri(36);
  uint32_t uid = 0, pid = 0;
  /// A packed TextChat.
  std::string text;
  static auto fields(auto& self) { return std::tie(self.uid, self.pid, self.text); }
};

/// Channel text in text mode, to the server.
struct PChatText3 : PChatText {
  static constexpr uint32_t kUri = sessionUri(12133);
};

/// Channel text of a huge channel, with the sender's nick and who they are. Older senders stop after the nick.
struct PChatText2 : PChatText {
  static constexpr uint32_t kUri = sessionUri(39);
  std::string nick;
  TextChatExProperties properties;

  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

/// Text to chosen receivers. Older senders stop before the nick, which is then read with the properties.
struct PBroadcastText4 : tav::Marshallable {
  static constexpr uint32_t kUri = sessionUri(1205);
  uint32_t uid = 0;
  uint32_t value1 = 0, value2 = 0;
  std::vector<uint32_t> receivers;
  std::string text1, text2;
  std::string nick;
  TextChatExProperties properties;

  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

/// How a chat text is shown. Texts are UTF-16 with a u32 byte count.
struct TextChatFormat : tav::Record<TextChatFormat> {
  uint32_t format1 = 0;
  std::u16string fontName = u"Arial";
  uint32_t format2 = 0, format3 = 0;
  static auto fields(auto& self) { return std::tie(self.format1, self.fontName, self.format2, self.format3); }
};

/// A chat text and its format.
struct TextChat : tav::Record<TextChat, TextChatFormat> {
  std::u16string text;
  uint32_t reserved = 0;
  static auto fields(auto& self) {
    return std::tuple_cat(TextChatFormat::fields(self), std::tie(self.text, self.reserved));
  }
};

/// A notice from the server, shown to the user.
struct PNotifySession : tav::Record<PNotifySession> {
  static constexpr uint32_t kUri = sessionUri(47);
  uint32_t value = 0;
  /// Narrow text, as the server's encoding has it.
  std::string message;
  static auto fields(auto& self) { return std::tie(self.value, self.message); }
};

}  // namespace protocol::session
