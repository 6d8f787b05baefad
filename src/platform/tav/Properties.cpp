#include "platform/tav/Properties.h"

#include <ostream>

namespace tav {

void Properties::marshal(Pack& pack) const { pack << props; }

void Properties::unmarshal(const Unpack& unpack) {
  for (uint32_t count = unpack.pop_uint32(); count != 0; --count) {
    const uint16_t key = unpack.pop_uint16();
    props.insert_or_assign(key, unpack.pop_varstr());
  }
}

std::ostream& Properties::trace(std::ostream& out) const {
  for (const auto& [key, text] : props) out << '(' << std::hex << key << std::dec << ',' << text << ")\n";
  return out;
}

}  // namespace tav
