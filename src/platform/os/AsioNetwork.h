#pragma once

#include "platform/os/Network.h"

namespace os {

/// Real sockets, served by a thread of the network's own from the first socket to the last.
INetwork& asioNetwork();

}  // namespace os
