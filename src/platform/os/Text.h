#pragma once

#include <string>
#include <string_view>

namespace os {

// Whatever cannot be converted becomes a replacement character; none of these fails.

/// From the ANSI code page: the system's on Windows, GBK elsewhere.
std::u16string fromAnsi(std::string_view text);

std::u16string fromUtf8(std::string_view text);
std::string toUtf8(std::u16string_view text);

}  // namespace os
