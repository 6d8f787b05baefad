#pragma once

#include <string>
#include <string_view>

// The XOR parity of a line of packets. Each member enters as [u16 length, big-endian][its bytes], the shorter ones
// padded with zeros to the longest, so the parity of all members but one, XORed with the line's parity, leaves that
// one with its own length in front.
namespace fec {

/// XORs `member` into `parity`, growing it as needed. Only a length that fits the 16-bit field counts, and a member
/// without bytes changes nothing.
void addMember(std::string& parity, std::string_view member);

/// Turns a parity that lacks exactly one member into that member, in place. False, with `parity` emptied, when the
/// length in front asks for more bytes than there are (logged), or for none: a packet is never empty, and an empty
/// one would be missing still.
bool extractMember(std::string& parity);

}  // namespace fec
