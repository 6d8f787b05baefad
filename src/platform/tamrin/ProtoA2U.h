#pragma once

#include <string>
#include <string_view>

/// Between the application's wide text and the narrow text that travels, which is UTF-8.
namespace ProtoA2U {

std::string app2net(std::u16string_view text);
std::u16string net2app(std::string_view text);

}  // namespace ProtoA2U
