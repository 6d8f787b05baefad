#pragma once

// What carries a channel's voice between the speaker, the media proxies and the listeners: the payloads, the voice
// packets in their plain, quality, broadcast and packed forms, server-made packet sets, parity, stop and speaking
// notices, resend requests, the sub-channel notice and the per-packet acknowledgement.
//
// Records are plain data. A record read from received bytes borrows its voice bytes from them (see `VoiceBytes`), so
// the receive path walks frames without copying them; it must not outlive those bytes unless it is copied.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "platform/tamrin/Framing.h"
#include "platform/tav/Marshallable.h"
#include "protocol/Uri.h"

namespace protocol::session {

/// Voice bytes that a record either holds or borrows from the bytes it was read from.
///
/// Reading borrows, and a move keeps what it moves. A copy always holds its own bytes, so a copied record is safe to
/// keep after its packet has gone back to the pool.
class VoiceBytes {
 public:
  VoiceBytes() = default;
  /// Holds `bytes`. Implicit, so that a packed payload can be assigned as it is.
  VoiceBytes(std::string bytes) noexcept : m_bytes(std::move(bytes)) {}
  /// Refers to `bytes`, which the caller keeps alive while this value or a move of it is in use.
  static VoiceBytes borrow(std::string_view bytes) {
    VoiceBytes borrowed;
    borrowed.m_bytes = bytes;
    return borrowed;
  }
  /// A temporary would be gone before the bytes are read.
  static VoiceBytes borrow(std::string&&) = delete;

  VoiceBytes(const VoiceBytes& other) : m_bytes(std::string(other.view())) {}
  VoiceBytes& operator=(const VoiceBytes& other) {
    if (this != &other) m_bytes = std::string(other.view());
    return *this;
  }
  VoiceBytes(VoiceBytes&&) noexcept = default;
  VoiceBytes& operator=(VoiceBytes&&) noexcept = default;

  std::string_view view() const {
    if (const auto* held = std::get_if<std::string>(&m_bytes)) return *held;
    return std::get<std::string_view>(m_bytes);
  }
  size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  bool borrowed() const { return std::holds_alternative<std::string_view>(m_bytes); }

  /// The bytes as a string of this value's own, to build in place; borrowed bytes are copied first.
  std::string& edit() {
    if (borrowed()) m_bytes = std::string(view());
    return std::get<std::string>(m_bytes);
  }

  friend bool operator==(const VoiceBytes& a, const VoiceBytes& b) { return a.view() == b.view(); }

 private:
  std::variant<std::string, std::string_view> m_bytes;
};

/// A str16, like a string member.
inline tav::Pack& operator<<(tav::Pack& pack, const VoiceBytes& bytes) { return pack.push_varstr(bytes.view()); }

/// Borrows from the reader's input.
inline const tav::Unpack& operator>>(const tav::Unpack& unpack, VoiceBytes& bytes) {
  bytes = VoiceBytes::borrow(unpack.pop_varstr());
  return unpack;
}

// Payloads: never sent alone, but packed into the `payload` of a voice packet.

/// The payload of the traditional form: frames of one codec, each behind its codec header.
struct VoiceChat : tav::Record<VoiceChat> {
  /// What every payload that the module builds starts with.
  static constexpr uint16_t kMarker = 0xFFFF;
  uint16_t marker = kMarker;
  uint16_t codecType = 0;
  VoiceBytes data;
  static auto fields(auto& self) { return std::tie(self.marker, self.codecType, self.data); }

  VoiceChat() = default;
  /// Reads a packed payload, borrowing `data` from it; an empty one leaves the defaults. Throws tav::UnpackError.
  explicit VoiceChat(std::string_view packed);
  explicit VoiceChat(std::string&&) = delete;
};

/// The payload of the continuous and interleaved forms: numbered frames, each as [frame byte][codec header][frame].
/// Its second byte packs the frame count, the strategy and the mark.
struct VoiceChatEx : tav::Marshallable {
  /// Only the low four bits of `count` travel, so sixteen frames read back as none: frames are found by walking them.
  static constexpr uint8_t kCountMask = 0x0F;
  uint8_t firstByte = 0;
  uint8_t count = 0;
  uint16_t codecType = 0;
  uint32_t frameIndex = 0;  ///< Of the packet's first frame.
  VoiceBytes frames;
  bool marked = false;
  /// The strategy that built the payload, 1 to 4 on the wire; 0 is written as 1.
  uint32_t mode = 0;
  /// Whether the sender sends it in the packed form. The sender's alone: it never travels.
  bool packData = false;

  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

// Voice packets.

/// What every voice packet starts with. Never sent alone.
struct PPartChatVoice : tav::Record<PPartChatVoice> {
  uint32_t seq = 0;   ///< The speaker's packet number, in steps of 2.
  uint32_t time = 0;  ///< Milliseconds: the speaker's clock when the packet was (last) sent.
  static auto fields(auto& self) { return std::tie(self.seq, self.time); }
};

/// A voice packet; `payload` is a packed VoiceChat, or a VoiceChatEx under `kUriUpEx`.
struct PChatVoice : tav::Record<PChatVoice, PPartChatVoice> {
  static constexpr uint32_t kUriUp = sessionUri(179);
  static constexpr uint32_t kUriUpEx = sessionUri(279);
  static constexpr uint32_t kUriDown = sessionUri(38);
  uint32_t uid = 0;  ///< The speaker.
  uint32_t pid = 0;  ///< The sub-channel the speaker talks in.
  VoiceBytes payload;
  static auto fields(auto& self) {
    return std::tuple_cat(PPartChatVoice::fields(self), std::tie(self.uid, self.pid, self.payload));
  }
};

struct PChatQualityVoice : PChatVoice {};
struct PChatQualityVoiceEx : PChatQualityVoice {};

/// A voice packet as the server relays it, with a word of the server's own at the end.
struct PChatQualityVoiceRes : tav::Record<PChatQualityVoiceRes, PChatQualityVoice> {
  static constexpr uint32_t kUri = sessionUri(180);
  uint32_t extra = 0;
  static auto fields(auto& self) { return std::tuple_cat(PChatVoice::fields(self), std::tie(self.extra)); }
};

/// The relayed form of a VoiceChatEx packet.
struct PChatQualityVoiceExRes : tav::Record<PChatQualityVoiceExRes, PChatQualityVoiceRes> {
  static constexpr uint32_t kUri = sessionUri(280);
  /// The `extra` of a packet that the server marks.
  static constexpr uint32_t kMarkedExtra = 0xFFFFFFFF;
  static auto fields(auto& self) { return PChatQualityVoiceRes::fields(self); }
};

struct PBroadcastVoice : PChatVoice {};

/// A broadcast as a listener receives it.
struct PBroadcastVoice2 : tav::Record<PBroadcastVoice2, PBroadcastVoice> {
  static constexpr uint32_t kUri = sessionUri(200);
  uint32_t roleFlags = 0;  ///< The listener roles that the broadcast is meant for.
  static auto fields(auto& self) { return std::tuple_cat(PChatVoice::fields(self), std::tie(self.roleFlags)); }
};

struct PBroadcastVoice3 : PBroadcastVoice2 {};

/// A broadcast as the speaker sends it.
struct PBroadcastVoice4 : tav::Record<PBroadcastVoice4, PBroadcastVoice3> {
  static constexpr uint32_t kUri = sessionUri(14003);
  std::vector<uint32_t> receivers;  ///< Whom it is meant for; most packets leave it empty.
  static auto fields(auto& self) { return std::tuple_cat(PBroadcastVoice2::fields(self), std::tie(self.receivers)); }
};

/// Packets that the server sends together; each is a whole signalling packet of its own.
struct PVoicePacketSet : tav::Record<PVoicePacketSet> {
  static constexpr uint32_t kUri = sessionUri(107);
  std::vector<VoiceBytes> packets;
  static auto fields(auto& self) { return std::tie(self.packets); }
};

/// Parity over one row or one column of a speaker's packets.
struct PVoiceFecData : tav::Marshallable {
  static constexpr uint32_t kUri = sessionUri(2314);
  enum class Kind : uint8_t { kRow = 0, kColumn = 1 };
  /// Rows and columns travel in three bits each.
  static constexpr uint32_t kMaxSide = 7;
  bool reset = false;
  Kind kind = Kind::kRow;
  uint32_t rows = 2, cols = 2;
  uint32_t tag = 0;  ///< The seq of the last packet that the parity covers.
  uint32_t uid = 0, pid = 0;
  VoiceBytes parity;

  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

/// A speaker has stopped talking.
struct PStopVoice : tav::Record<PStopVoice, tav::Voidmable> {
  static constexpr uint32_t kUri = sessionUri(66);
  uint32_t uid = 0, pid = 0;
  static auto fields(auto& self) { return std::tie(self.uid, self.pid); }
};

/// The body of a speaking announcement.
struct PIAmSpeaking : tav::Record<PIAmSpeaking> {
  uint32_t firstSeq = 0;  ///< The first packet of the talk spurt.
  uint32_t uid = 0, pid = 0, time = 0;
  bool canSpeak = false;
  std::string token;  ///< 16 bytes made from the announcement's fields.
  static auto fields(auto& self) {
    return std::tie(self.firstSeq, self.uid, self.pid, self.time, self.canSpeak, self.token);
  }
};

/// Tells the channel who talks, every ten seconds of talk. Older speakers leave out the proxy.
struct PIAmSpeaking2 : PIAmSpeaking {
  static constexpr uint32_t kUri = sessionUri(13601);
  uint32_t masterIp = 0;  ///< The speaker's master proxy, 0 without one.

  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

/// Up: asks the server for speaker `uid`'s packet `seq`. Down: asks this speaker for its own packet `seq` again.
struct PReSendVoice : tav::Record<PReSendVoice> {
  static constexpr uint32_t kUri = sessionUri(73);
  uint32_t uid = 0, seq = 0;
  static auto fields(auto& self) { return std::tie(self.uid, self.seq); }
};

/// Asks the server for a packet of a speaker whose packets come split into frames.
struct PReSendVoice2 : tav::Record<PReSendVoice2> {
  static constexpr uint32_t kUri = sessionUri(88);
  uint32_t ownUid = 0, uid = 0;
  uint32_t flag = 1;  ///< Always 1.
  uint32_t seq = 0;
  static auto fields(auto& self) { return std::tie(self.ownUid, self.uid, self.flag, self.seq); }
};

/// Tells the proxy that this user moved to another sub-channel.
struct PNotifyMPSubChnChangedWithPid : tav::Record<PNotifyMPSubChnChangedWithPid> {
  static constexpr uint32_t kUri = sessionUri(13302);
  uint32_t reserved = 0;
  uint32_t ownUid = 0, sid = 0;
  uint32_t oldPid = 0;  ///< 0 after a change of link role.
  uint32_t newPid = 0;
  uint32_t parentPid = 0;  ///< The channel that holds the new sub-channel.
  static auto fields(auto& self) {
    return std::tie(self.reserved, self.ownUid, self.sid, self.oldPid, self.newPid, self.parentPid);
  }
};

/// The server got this speaker's packet `seq`.
struct PChatQualityVoiceAck : tav::Record<PChatQualityVoiceAck> {
  static constexpr uint32_t kUri = sessionUri(315);
  uint32_t seq = 0;
  static auto fields(auto& self) { return std::tie(self.seq); }
};

}  // namespace protocol::session

/// A VoiceChatEx packet in the compact voice framing, towards the proxy: bits in place of whole fields, optional
/// fields announced by `flags`, and the frames to the end without a length.
struct PPackChatQualityVoiceEx : protocol::session::PChatQualityVoiceEx {
  static constexpr uint32_t kUri = framing::kAudioUriUp;

  // Which optional fields follow `seq`, in this order. kFlagBase, always set by the module, announces none.
  static constexpr uint8_t kFlagBase = 0x80;
  static constexpr uint8_t kFlagExtra = 0x40;
  static constexpr uint8_t kFlagTime = 0x20;
  static constexpr uint8_t kFlagUid = 0x10;
  static constexpr uint8_t kFlagPid = 0x08;
  /// Set on a packet sent again because the server asked for it.
  static constexpr uint8_t kFlagResent = 0x04;
  /// What the module sends: time and pid, but neither uid nor extra.
  static constexpr uint8_t kSendFlags = kFlagBase | kFlagTime | kFlagPid;
  /// Only the low three bits of `count` travel.
  static constexpr uint8_t kCountMask = 0x07;

  bool marked = false;
  uint8_t count = 0;
  uint8_t flags = kSendFlags;
  uint32_t extra = 0;
  uint8_t firstByte = 0;
  uint8_t codec = 0;  ///< The low byte of the codec type.
  uint32_t frameIndex = 0;
  uint32_t mode = 0;  ///< As in VoiceChatEx.
  // The frames, exactly as in VoiceChatEx, are in `payload`.

  void marshal(tav::Pack& pack) const override;
  /// Throws tav::UnpackError, also when no frame bytes are left.
  void unmarshal(const tav::Unpack& unpack) override;
};

/// The same form from the proxy, whose flags also announce the speaker's uid.
struct PPackChatQualityVoiceExRes : PPackChatQualityVoiceEx {
  static constexpr uint32_t kUri = framing::kAudioUriDown;
};
