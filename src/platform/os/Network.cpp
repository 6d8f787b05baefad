/*
 * Picks the replacement network if one is set, else the real one.
 */
#include "platform/os/Network.h"

#include <atomic>

#include "platform/os/AsioNetwork.h"

namespace os {
namespace {

std::atomic<INetwork*> g_replacement = nullptr;

}  // namespace

INetwork& network() {
  // Loaded once, so a reset to null after the test cannot matter.
  INetwork* replacement = g_replacement.load(std::memory_order_acquire);
  return replacement ? *replacement : asioNetwork();
}

void setNetwork(INetwork* replacement) { g_replacement.store(replacement, std::memory_order_release); }

}  // namespace os
