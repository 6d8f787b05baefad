/*
 * Answers the channel's questions about its user and its settings from three sources: the session
 * object's user info for the own ids, the host's tables, and the merged copy of the media
 * parameters. The own ids are read afresh for each look-up that needs them and not kept here. A
 * change signal from the logged-in user leads through `onUInfoChanged` to `loadUInfo`, which has
 * the tables refill the same user object that `ownIds` reads.
 */
#include "session/VoxtraDataCenter.h"

#include "foundation/AudioLogCtrl.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "protocol/Session.h"
#include "session/Voxtra.h"

namespace {

constexpr auto kFrameTransModeKey = static_cast<uint16_t>(protocol::session::MediaParamKey::kFrameTransMode);
constexpr auto kTransStyleKey = static_cast<uint16_t>(protocol::session::MediaParamKey::kMediaTransStyle);

}  // namespace

VoxtraDataCenter::VoxtraDataCenter(Voxtra* owner) : m_owner(owner) { initTables(); }

VoxtraDataCenter::~VoxtraDataCenter() {
  // The host tells of a change of its user on its own thread: that call ends before the tables go.
  close_slots();
  releaseTables();
}

VoxtraDataCenter::OwnIds VoxtraDataCenter::ownIds() {
  const ProtoUInfo* user = m_owner->getProtoUInfo();
  // Without a user all three ids are 0, and the look-ups then go on with 0 as their key.
  if (user == nullptr) return {};
  return {user->getUid(), user->getSid(), user->getPid()};
}

void VoxtraDataCenter::initTables() {
  const OwnIds own = ownIds();
  m_tables.open(own.sid, own.uid);
  // Connecting fills nothing by itself; the channel's user info waits for a call of `loadUInfo`.
  // Without a login user, changes are simply not followed.
  if (const auto& user = m_tables.loginUInfo()) user->changed().connect(this, &VoxtraDataCenter::onUInfoChanged);
}

void VoxtraDataCenter::releaseTables() {
  // The user is reached through the tables, so the disconnect has to come while they are still
  // open.
  if (const auto& user = m_tables.loginUInfo()) user->changed().disconnect(this);
  m_tables.close();
}

void VoxtraDataCenter::loadUInfo() {
  if (ProtoUInfo* user = m_owner->getProtoUInfo()) m_tables.loadUInfo(*user);
}

void VoxtraDataCenter::onUInfoChanged(comptr<Data::IFieldSetData> changed) {
  ASDK_LOG("AudioDataCenter::onUInfoChanged.");
  // What changed is not examined: whichever field the signal is about, the user info is loaded as
  // a whole.
  loadUInfo();
  changed.reset();
}

bool VoxtraDataCenter::isIgnoreVoice(uint32_t uid) { return m_tables.isIgnoreVoice(uid); }
bool VoxtraDataCenter::isIgnoreText(uint32_t uid) { return m_tables.isIgnoreText(uid); }
bool VoxtraDataCenter::isSessionDoubleResend() { return m_tables.isSessionDoubleResend(ownIds().sid); }
uint32_t VoxtraDataCenter::getRole() { return m_tables.getRole(ownIds().uid); }
uint8_t VoxtraDataCenter::getStyle() { return m_tables.getStyle(ownIds().pid); }
uint32_t VoxtraDataCenter::getCodecRate() { return m_tables.getCodecRate(ownIds().pid); }
ChannelVoiceSettings VoxtraDataCenter::getVoiceSettings() { return m_tables.getVoiceSettings(ownIds().pid); }

// A style among the media parameters wins over the table's. Presence decides, not the value: a
// received 0 is returned as 0 even if the table holds 2.
uint32_t VoxtraDataCenter::getMediaTransType() {
  if (const auto style = m_params.find(kTransStyleKey)) return *style;
  return m_tables.getTableMediaTransType(ownIds().pid);
}

bool VoxtraDataCenter::isVipLiangNumber() { return m_tables.isVipLiangNumber(ownIds().uid); }
uint32_t VoxtraDataCenter::getParentChannelId(uint32_t subId) { return m_tables.getParentChannelId(subId); }
std::string VoxtraDataCenter::getClientVersion() { return m_tables.getClientVersion(); }
bool VoxtraDataCenter::isGetMediaProxyFromLinkd() { return m_tables.isGetMediaProxyFromLinkd(); }
bool VoxtraDataCenter::isHugeChannel() { return m_tables.isHugeChannel(); }
uint32_t VoxtraDataCenter::getSGroupId() { return m_tables.getSGroupId(); }

void VoxtraDataCenter::getLoginIpList(std::vector<std::pair<uint32_t, uint32_t>>& list) {
  m_tables.getLoginIpList(list);
}

void VoxtraDataCenter::getSignalInfo(std::vector<SignalProxyInfo>& list) { m_tables.getSignalInfo(list); }

void VoxtraDataCenter::setProperties(const protocol::session::PMediaParam& params) { m_params.merge(params.params); }
uint32_t VoxtraDataCenter::getProperty(uint16_t key) { return m_params.get(key); }
uint32_t VoxtraDataCenter::getFrameTransMode() { return m_params.get(kFrameTransModeKey); }
// A mode that was never received and one received as 0 look the same here.
bool VoxtraDataCenter::hasFrameTransMode() { return getFrameTransMode() != 0; }

void VoxtraDataCenter::saveMPRecorderAddr(uint32_t ip, uint16_t port) {
  // Without channel data the address is dropped; it is not kept for a later try.
  if (!m_tables.saveMPRecorderAddr(ip, port)) {
    ASDK_LOG("Warning: m_pFldChnData is NULL when saving MPRecorderAddr");
    return;
  }
  ASDK_LOG("Set recorder IP/port to ", LogIp{ip}, ":", port);
}
