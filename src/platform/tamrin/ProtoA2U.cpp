#include "platform/tamrin/ProtoA2U.h"

#include "platform/os/Text.h"

namespace ProtoA2U {

std::string app2net(std::u16string_view text) { return os::toUtf8(text); }

std::u16string net2app(std::string_view text) { return os::fromUtf8(text); }

}  // namespace ProtoA2U
