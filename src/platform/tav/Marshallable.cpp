#include "platform/tav/Marshallable.h"

#include <ostream>

namespace tav {

std::ostream& Marshallable::trace(std::ostream& out) const { return out << "trace Marshallable [ not immplement ]"; }

std::string Marshallable::pack_to_string() const {
  BlockBuffer buffer;
  Pack pack(buffer);
  marshal(pack);
  return std::string(pack.view());
}

}  // namespace tav
