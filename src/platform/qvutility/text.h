#pragma once

#include <string>
#include <string_view>

namespace QvUtility::text {

/// The text in UTF-8; a lone surrogate becomes U+FFFD.
std::string toNarrowString(std::u16string_view text);

}  // namespace QvUtility::text
