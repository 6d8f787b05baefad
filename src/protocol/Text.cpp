/*
 * Packs and reads the text records whose wire form has an optional tail: writers send it whole,
 * readers accept its absence.
 */
#include "protocol/Text.h"

namespace protocol::session {

void PChatText2::marshal(tav::Pack& pack) const {
  PChatText::marshal(pack);
  pack << nick << properties;
}

void PChatText2::unmarshal(const tav::Unpack& unpack) {
  PChatText::unmarshal(unpack);
  unpack >> nick;
  if (!unpack.empty()) unpack >> properties;
}

void PBroadcastText4::marshal(tav::Pack& pack) const {
  pack << uid << value1 << value2 << receivers << text1 << text2 << nick << properties;
}

void PBroadcastText4::unmarshal(const tav::Unpack& unpack) {
  unpack >> uid >> value1 >> value2 >> receivers >> text1 >> text2;
  // One check covers both fields, so a sender that adds nick must add properties too.
  if (!unpack.empty()) unpack >> nick >> properties;
}

}  // namespace protocol::session
