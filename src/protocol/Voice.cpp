/*
 * Packs and reads the voice records that squeeze several values into one header byte or may end
 * early. The shift constants and bit helpers are shared by each writer and its reader, so a layout
 * changes on both sides at once. Values wider than their bits are masked without an error.
 */
#include "protocol/Voice.h"

namespace {

// A strategy travels in two bits as its number less one; 0 means no strategy and goes as the first.
constexpr uint8_t modeBits(uint32_t mode) { return mode == 0 ? 0 : static_cast<uint8_t>((mode - 1) & 3); }
// Masks its argument, so callers may pass a shifted header with other bits still above the mode.
// Modes 1 to 4 survive the round trip; 0 reads back as 1.
constexpr uint32_t modeOfBits(uint8_t bits) { return (bits & 3u) + 1; }

constexpr uint8_t bit(bool on, int position) { return static_cast<uint8_t>(on ? 1u << position : 0u); }
constexpr bool isSet(uint8_t byte, int position) { return (byte >> position & 1) != 0; }

// VoiceChatEx count byte: bits 0-3 count, 4-5 mode, 7 marked.
constexpr int kExModeShift = 4;
constexpr int kExMarkedBit = 7;

// PVoiceFecData header: bit 7 reset, 6 kind, 3-5 rows, 0-2 cols.
constexpr int kFecResetBit = 7;
constexpr int kFecKindBit = 6;
constexpr int kFecRowsShift = 3;

// PPackChatQualityVoiceEx header: bits 5-7 count, 3-4 mode, 2 marked.
constexpr int kPackCountShift = 5;
constexpr int kPackModeShift = 3;
constexpr int kPackMarkedBit = 2;

}  // namespace

namespace protocol::session {

VoiceChat::VoiceChat(std::string_view packed) {
  // The reader is a temporary, but data borrows from the packed bytes themselves, so those must
  // outlive this object.
  if (!packed.empty()) unmarshal(tav::Unpack(packed));
}

void VoiceChatEx::marshal(tav::Pack& pack) const {
  // Count 3, mode 2 and marked give 0x03 | 1 << 4 | 0x80 = 0x93.
  const auto countByte =
      static_cast<uint8_t>((count & kCountMask) | modeBits(mode) << kExModeShift | bit(marked, kExMarkedBit));
  pack << firstByte << countByte << codecType << frameIndex << frames;
}

void VoiceChatEx::unmarshal(const tav::Unpack& unpack) {
  unpack >> firstByte;
  const uint8_t countByte = unpack.pop_uint8();
  count = countByte & kCountMask;
  mode = modeOfBits(static_cast<uint8_t>(countByte >> kExModeShift));
  marked = isSet(countByte, kExMarkedBit);
  unpack >> codecType >> frameIndex >> frames;
}

void PVoiceFecData::marshal(tav::Pack& pack) const {
  // A column parity of 2 by 2 without reset gives 0x40 | 2 << 3 | 2 = 0x52. A side of 8 would
  // travel as 0.
  const auto header = static_cast<uint8_t>(bit(reset, kFecResetBit) | bit(kind == Kind::kColumn, kFecKindBit) |
                                           (rows & kMaxSide) << kFecRowsShift | (cols & kMaxSide));
  pack << header << tag << uid << pid << parity;
}

void PVoiceFecData::unmarshal(const tav::Unpack& unpack) {
  const uint8_t header = unpack.pop_uint8();
  reset = isSet(header, kFecResetBit);
  kind = isSet(header, kFecKindBit) ? Kind::kColumn : Kind::kRow;
  rows = header >> kFecRowsShift & kMaxSide;
  cols = header & kMaxSide;
  unpack >> tag >> uid >> pid >> parity;
}

void PIAmSpeaking2::marshal(tav::Pack& pack) const {
  PIAmSpeaking::marshal(pack);
  pack << masterIp;
}

void PIAmSpeaking2::unmarshal(const tav::Unpack& unpack) {
  PIAmSpeaking::unmarshal(unpack);
  // Without the field, masterIp keeps its earlier value, which is 0 in a new record.
  if (!unpack.empty()) unpack >> masterIp;
}

}  // namespace protocol::session

void PPackChatQualityVoiceEx::marshal(tav::Pack& pack) const {
  // Count 3, mode 2 and marked give 3 << 5 | 1 << 3 | 1 << 2 = 0x6C.
  const auto header = static_cast<uint8_t>((count & kCountMask) << kPackCountShift | modeBits(mode) << kPackModeShift |
                                           bit(marked, kPackMarkedBit));
  pack << header << flags << seq;
  if (flags & kFlagExtra) pack << extra;
  if (flags & kFlagTime) pack << time;
  if (flags & kFlagUid) pack << uid;
  if (flags & kFlagPid) pack << pid;
  pack << firstByte << codec << frameIndex;
  // Written raw with no length, so the payload must stay the last field.
  pack.push(payload.view());
}

void PPackChatQualityVoiceEx::unmarshal(const tav::Unpack& unpack) {
  const uint8_t header = unpack.pop_uint8();
  count = header >> kPackCountShift & kCountMask;
  mode = modeOfBits(static_cast<uint8_t>(header >> kPackModeShift));
  marked = isSet(header, kPackMarkedBit);
  unpack >> flags >> seq;
  // Same order as in marshal, since only the flags tell which fields are there. An absent field
  // keeps its value.
  if (flags & kFlagExtra) unpack >> extra;
  if (flags & kFlagTime) unpack >> time;
  if (flags & kFlagUid) unpack >> uid;
  if (flags & kFlagPid) unpack >> pid;
  unpack >> firstByte >> codec >> frameIndex;
  if (unpack.empty()) throw tav::UnpackError("pop payload, not enough data");
  // Takes all that is left and borrows it, so the record must not outlive the input unless copied.
  payload = protocol::session::VoiceBytes::borrow(unpack.pop_bytes(unpack.size()));
}
