#pragma once

#include "foundation/AudioLogCtrl.h"

/// The link library's list line, which the proxy list writes: "[sess] message item, item, ..." under its module.
template <class Message, class... Items>
void PLOG(const Message& message, const Items&... items) {
  log_detail::writeList(kSiblingLogModule, __FILE__, __LINE__, "PLOG", "[sess] ", message, items...);
}
