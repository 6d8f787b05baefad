#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tamrin/IProtoPacket.h"

namespace ProtoHelper {

/// Whether the bytes claim to be a compact voice packet, and whether that packet's header then holds.
bool isAudioProto(std::string_view bytes);
bool isValidAudioProto(std::string_view bytes);

/// Read a packet's body. They throw tav::UnpackError.
void unpack(std::string_view body, tav::Marshallable& record);
void unpackAudio(std::string_view body, tav::Marshallable& record);

/// A whole signalling packet. Throws tav::PackError.
std::string ProtoToString(uint32_t uri, const tav::Marshallable& record, uint16_t resCode = kResSuccess);

/// Dotted decimal.
std::string IPToString(uint32_t ip);

std::string toString(uint32_t number);

}  // namespace ProtoHelper
