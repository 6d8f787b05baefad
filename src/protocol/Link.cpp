#include "protocol/Link.h"

namespace protocol::session {

void PMediaProxyPing::marshal(tav::Pack& pack) const { pack << uid << sid << time << loginStamp << kPidFollows << pid; }

void PMediaProxyPing::unmarshal(const tav::Unpack& unpack) {
  unpack >> uid >> sid >> time >> loginStamp;
  flag = unpack.empty() ? 0 : unpack.pop_uint32();
  pid = flag != 0 ? unpack.pop_uint32() : 0;
}

}  // namespace protocol::session
