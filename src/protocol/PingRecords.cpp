#include "protocol/PingRecords.h"

namespace protocol::session {

void PP2pPing2::marshal(tav::Pack& pack) const { pack << pid << rtts << flag; }

void PP2pPing2::unmarshal(const tav::Unpack& unpack) {
  unpack >> pid >> rtts;
  flag = false;
  if (!unpack.empty()) unpack >> flag;
}

}  // namespace protocol::session
