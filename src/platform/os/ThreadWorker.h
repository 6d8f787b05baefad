#pragma once

#include <memory>

#include "platform/os/Clock.h"

namespace os {

/// A worker on a thread of its own that waits in real time. The system clock's workers are these.
std::unique_ptr<IWorker> startThreadWorker(WorkerJob job);

}  // namespace os
