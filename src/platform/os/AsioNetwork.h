#pragma once

#include "platform/os/Network.h"

namespace os {

/// Real sockets, served by one thread of the network's own that starts with the first call.
INetwork& asioNetwork();

}  // namespace os
