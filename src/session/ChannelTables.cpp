#include "session/ChannelTables.h"

#include "foundation/AudioLogCtrl.h"
#include "platform/qvbase/Databases.h"
#include "platform/qvutility/text.h"
#include "platform/tamrin/ProtoA2U.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "session/FieldNames.h"

namespace fn = fieldnames;

void ChannelTables::open(uint32_t sid, uint32_t uid) {
  m_sessionDb = Data::queryDatabase(sid);
  if (!m_sessionDb) {
    SIBLING_LOG_RECORD("VoxtraDataCenter::initTables") << "query session database failed sid = " << sid;
  } else {
    m_uinfo = m_sessionDb->getTable(fn::tblUinfo);
    m_channelData = m_sessionDb->getTable(fn::tblChannelData);
    m_fldChannelData = m_sessionDb->getFieldSet(fn::fldChannelData);
    if (m_fldChannelData) {
      // Connected before the first reading, so that no change falls between the two.
      m_fldChannelData->changed().connect(this, &ChannelTables::onChannelFieldsChanged);
      keepChannelFields(*m_fldChannelData);
    }
  }
  m_loginDb = Data::queryDatabase(uid);
  if (!m_loginDb) {
    SIBLING_LOG_RECORD("VoxtraDataCenter::initTables") << "query login database failed uid = " << uid;
    return;
  }
  m_loginUInfo = m_loginDb->getFieldSet(fn::tblLoginUInfo);
  if (!m_loginUInfo) SIBLING_LOG_RECORD("VoxtraDataCenter::initTables") << "loginUInfo Table is NULL";
  m_loginIpList = m_loginDb->getTable(fn::tblLoginIpList);
  if (!m_loginIpList) SIBLING_LOG_RECORD("VoxtraDataCenter::initTables") << "loginIpList Table is NULL";
}

ChannelTables::~ChannelTables() {
  // The field set may be telling of a change on another thread; that call ends before the members go.
  close_slots();
  close();
}

void ChannelTables::close() {
  if (m_fldChannelData) m_fldChannelData->changed().disconnect(this);
  m_uinfo.reset();
  m_channelData.reset();
  m_fldChannelData.reset();
  m_sessionDb.reset();
  m_loginUInfo.reset();
  m_loginDb.reset();
  m_loginIpList.reset();
}

void ChannelTables::loadUInfo(ProtoUInfo& info) const {
  if (!m_loginUInfo) {
    ASDK_LOG("AudioDataCenter::loadUInfo, m_pLoginUInfo==NULL.");
    return;
  }
  // One snapshot, so that the fields belong to one state of the user.
  const comptr<const Data::Row> user = m_loginUInfo->snapshot();
  const auto text = [&](Data::NameId field) { return ProtoA2U::app2net(user->getString(field)); };
  info.setUid(user->getU32(fn::dwUid));
  info.setUdb(text(fn::strUdb));
  info.setNick(text(fn::strNick));
  info.setSign(text(fn::strSign));
  info.setPassword(text(fn::strPasswd));
  info.setSex(user->getU32(fn::dwSex));
  info.setImid(user->getU32(fn::dwImid));
  info.setBirthday(user->getU32(fn::dwBirthday));
  info.setArea(user->getU32(fn::dwArea));
  info.setProvince(user->getU32(fn::dwProvince));
  info.setCity(user->getU32(fn::dwCity));
  info.setValidate(user->getU32(fn::bValidate));
  info.setIntro(text(fn::strResume));
  info.setUpdateTime(user->getU32(fn::dwUpdateTime));
  info.setUpdateIp(user->getU32(fn::dwUpdateIp));
  info.setPoints(user->getU32(fn::dwUserJF));
  info.setWANIp(user->getU32(fn::dwWANIp));
  info.setIspType(user->getU32(fn::dwIspType));
  info.setAreaType(user->getU32(fn::dwAreaType));
  if (const std::string cookie = user->getBlob(fn::blobCookie); !cookie.empty()) {
    info.setCookie(cookie);
  } else {
    ASDK_LOG("AudioDataCenter::loadUInfo, empty cookie.");
  }
  if (const std::string ticket = user->getBlob(fn::blobTicket); !ticket.empty()) {
    info.setTicket(ticket);
  } else {
    ASDK_LOG("AudioDataCenter::loadUInfo, empty ticket.");
  }
  ASDK_LOG("AudioDataCenter::loadUInfo, isp/area=", info.getIspType(), info.getAreaType());
}

comptr<const Data::Row> ChannelTables::userRow(uint32_t uid) const { return m_uinfo ? m_uinfo->findRow(uid) : nullptr; }

comptr<const Data::Row> ChannelTables::channelRow(uint32_t id) const {
  return m_channelData ? m_channelData->findRow(id) : nullptr;
}

bool ChannelTables::isIgnoreVoice(uint32_t uid) const {
  const auto row = userRow(uid);
  return row && row->getU32(fn::bIsIgnoreVoice) == 1;
}

bool ChannelTables::isIgnoreText(uint32_t uid) const {
  const auto row = userRow(uid);
  return row && row->getU32(fn::bIsIgnoreText) == 1;
}

bool ChannelTables::isSessionDoubleResend(uint32_t ownSid) const {
  const auto row = channelRow(ownSid);
  return row && row->getU32(fn::bSessionDoubleResend) == 1;
}

uint32_t ChannelTables::getRole(uint32_t ownUid) const {
  const auto row = userRow(ownUid);
  return row ? row->getU32(fn::dwRole) : 0;
}

uint8_t ChannelTables::getStyle(uint32_t ownPid) const {
  const auto row = channelRow(ownPid);
  return row ? row->getU8(fn::btStyle) : 0;
}

void ChannelTables::onChannelFieldsChanged(const comptr<Data::IFieldSetData>& changed) {
  if (changed) keepChannelFields(*changed);
}

void ChannelTables::keepChannelFields(const Data::IFieldSetData& fields) {
  const std::lock_guard guard(m_channelFieldsLock);
  m_fieldCodecRate = fields.getU8(fn::fldBtCodecRate);
}

uint32_t ChannelTables::getCodecRate(uint32_t ownPid) const { return getVoiceSettings(ownPid).codecRate; }

ChannelVoiceSettings ChannelTables::getVoiceSettings(uint32_t ownPid) const {
  if (!m_channelData) return {.codecRate = UINT32_MAX, .style = 0};
  const auto row = m_channelData->findRow(ownPid);
  ChannelVoiceSettings settings;
  if (row) {
    settings.style = row->getU8(fn::btStyle);
    settings.codecRate = row->getU8(fn::btCodecRate);
  }
  // The sub-channel leaves the rate to its channel.
  if (settings.codecRate == 0 && m_fldChannelData) settings.codecRate = m_fieldCodecRate;
  return settings;
}

uint32_t ChannelTables::getTableMediaTransType(uint32_t ownPid) const {
  const auto row = channelRow(ownPid);
  return row ? row->getU8(fn::btMediaTransType) : 0;
}

bool ChannelTables::isVipLiangNumber(uint32_t ownUid) const {
  const auto row = userRow(ownUid);
  return row && row->hasField(fn::bVipLiangNumber) && row->getBool(fn::bVipLiangNumber);
}

uint32_t ChannelTables::getParentChannelId(uint32_t subId) const {
  const auto row = channelRow(subId);
  const uint32_t parent = row ? row->getU32(fn::dwPid) : 0;
  ASDK_LOG("VoxtraDataCenter::getParentChannelId, subId/parentId ", subId, " ", parent);
  return parent;
}

std::string ChannelTables::getClientVersion() const {
  if (!m_loginUInfo) return {};
  return QvUtility::text::toNarrowString(m_loginUInfo->getString(fn::strClientVersion));
}

bool ChannelTables::isGetMediaProxyFromLinkd() const {
  return m_fldChannelData && m_fldChannelData->hasField(fn::bGetMediaProxyFromLinkd) &&
         m_fldChannelData->getInt(fn::bGetMediaProxyFromLinkd) > 0;
}

bool ChannelTables::isHugeChannel() const { return m_fldChannelData && m_fldChannelData->getInt(fn::bHugeChannel) > 0; }

uint32_t ChannelTables::getSGroupId() const {
  return m_fldChannelData ? m_fldChannelData->getU32(fn::dwSGroupId) : UINT32_MAX;
}

void ChannelTables::getLoginIpList(std::vector<std::pair<uint32_t, uint32_t>>& list) const {
  if (!m_loginIpList) return;
  for (const auto& row : m_loginIpList->rows()) {
    const uint32_t ip = row->getU32(fn::dwIp);
    list.emplace_back(row->getU32(fn::dwGroupId), ip);
  }
}

void ChannelTables::getSignalInfo(std::vector<SignalProxyInfo>& list) const {
  if (!m_sessionDb) return;
  const comptr<Data::ITable> links = m_sessionDb->getTable(fn::tblSessLinks);
  if (!links) return;
  for (const auto& row : links->rows()) {
    const SignalProxyInfo proxy{row->getU32(fn::dwIp), row->getU32(fn::dwIsp), row->getU32(fn::dwAreaType)};
    ASDK_LOG("SIGNAL PROXY: ", LogIp{proxy.ip});
    list.push_back(proxy);
  }
}

bool ChannelTables::saveMPRecorderAddr(uint32_t ip, uint16_t port) const {
  if (!m_fldChannelData) return false;
  m_fldChannelData->beginUpdate();
  m_fldChannelData->setU32(fn::dwMPRecordIp, ip);
  m_fldChannelData->setU32(fn::dwMPRecordPort, port);
  m_fldChannelData->endUpdate();
  return true;
}
