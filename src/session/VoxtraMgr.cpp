#include "session/VoxtraMgr.h"

#include <utility>

#include "foundation/AudioLogCtrl.h"
#include "platform/os/Network.h"
#include "session/Voxtra.h"

namespace {

// The process's one manager, made by the first export and deleted with the last channel, never by a static
// destructor: the host's task thread may be gone by then. The host calls the exports one at a time, so it needs no
// lock.
VoxtraMgr* g_manager = nullptr;

}  // namespace

VoxtraMgr* VoxtraMgr::getInstance(uint32_t sid) {
  ASDK_LOG("VoxtraMgr::getInstance, enter. sid = ", sid);
  if (g_manager == nullptr) g_manager = new VoxtraMgr();
  g_manager->addModlue(sid);
  ASDK_LOG("VoxtraMgr::getInstance, exit.");
  return g_manager;
}

void VoxtraMgr::release(uint32_t sid) {
  ASDK_LOG("VoxtraMgr::release, enter. sid = ", sid);
  if (g_manager != nullptr) {
    if (const auto found = g_manager->m_channels.find(sid); found != g_manager->m_channels.end()) {
      // Out of the map first, so that the map is whole while the channel goes.
      std::unique_ptr<Voxtra> channel = std::move(found->second);
      g_manager->m_channels.erase(found);
      channel.reset();
      if (g_manager->m_channels.empty()) {
        delete std::exchange(g_manager, nullptr);
        // The last link may have ended in a callback of its own socket, whose thread then ends alone.
        os::settleNetwork();
      }
    }
  }
  ASDK_LOG("VoxtraMgr::release, exit.");
}

VoxtraMgr::VoxtraMgr() { ASDK_LOG("VoxtraMgr::VoxtraMgr"); }

VoxtraMgr::~VoxtraMgr() {
  ASDK_LOG("VoxtraMgr::~VoxtraMgr, enter.");
  // Key order, as the channels were reachable; the displaced ones of rebinds go last.
  for (auto& [sid, channel] : m_channels) channel.reset();
  m_channels.clear();
  m_displaced.clear();
  ASDK_LOG("VoxtraMgr::~VoxtraMgr, exit.");
}

Voxtra* VoxtraMgr::getVoxtra(uint32_t sid) {
  ASDK_LOG("VoxtraMgr::getVoxtra, sid = ", sid);
  if (const auto found = m_channels.find(sid); found != m_channels.end()) return found->second.get();
  ASDK_LOG("VoxtraMgr::getVoxtra, add Voxtra to module, sid = ", sid);
  return addModlue(sid);
}

uint32_t VoxtraMgr::getVoxtraCount() {
  const auto count = static_cast<uint32_t>(m_channels.size());
  ASDK_LOG("VoxtraMgr::getVoxtraCount, count = ", count);
  return count;
}

Voxtra* VoxtraMgr::addModlue(uint32_t sid) {
  ASDK_LOG("VoxtraMgr::addModlue enter, sid = ", sid);
  std::unique_ptr<Voxtra>& channel = m_channels[sid];
  if (channel) {
    ASDK_LOG("VoxtraMgr::addModlue exit, session already exist, sid=", sid);
    return channel.get();
  }
  channel = std::make_unique<Voxtra>(this);
  ASDK_LOG("VoxtraMgr::addModlue exit, new instance created.");
  return channel.get();
}

void VoxtraMgr::rebind(uint32_t sid, uint32_t asid) {
  ASDK_LOG("VoxtraMgr::rebind enter, sid = ", sid, " asid = ", asid);
  const auto alias = m_channels.find(asid);
  if (alias == m_channels.end()) return;
  std::unique_ptr<Voxtra> channel = std::move(alias->second);
  m_channels.erase(alias);
  std::unique_ptr<Voxtra>& slot = m_channels[sid];
  // The host may still hold the object that the channel id named; it lives on until the manager goes.
  if (slot) m_displaced.push_back(std::move(slot));
  slot = std::move(channel);
  ASDK_LOG("VoxtraMgr::rebind exit.");
}
