#include "platform/tamrin/ProtoHelper.h"

#include "platform/tamrin/Framing.h"
#include "platform/tamrin/ProtoPacket.h"

namespace ProtoHelper {

bool isAudioProto(std::string_view bytes) {
  return bytes.size() >= framing::kAudioHeaderSize && (static_cast<uint8_t>(bytes[3]) & framing::kAudioMark) != 0;
}

bool isValidAudioProto(std::string_view bytes) {
  const framing::HeadInfo head = framing::readHead(bytes);
  return head.head == framing::Head::kAudio && head.length == bytes.size();
}

void unpack(std::string_view body, tav::Marshallable& record) { record.unmarshal(tav::Unpack(body)); }

void unpackAudio(std::string_view body, tav::Marshallable& record) { record.unmarshal(tav::Unpack(body)); }

std::string ProtoToString(uint32_t uri, const tav::Marshallable& record, uint16_t resCode) {
  ProtoPacket packet;
  packet.assignSignal(uri, record, resCode);
  return std::string(packet.getBytes());
}

std::string IPToString(uint32_t ip) {
  // Network byte order: the first octet is the lowest byte.
  return std::to_string(ip & 0xFF) + '.' + std::to_string(ip >> 8 & 0xFF) + '.' + std::to_string(ip >> 16 & 0xFF) +
         '.' + std::to_string(ip >> 24);
}

std::string toString(uint32_t number) { return std::to_string(number); }

}  // namespace ProtoHelper
