#include "platform/qvutility/text.h"

#include "platform/os/Text.h"

namespace QvUtility::text {

std::string toNarrowString(std::u16string_view text) { return os::toUtf8(text); }

}  // namespace QvUtility::text
