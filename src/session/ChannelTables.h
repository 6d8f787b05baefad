#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/Relaxed.h"
#include "platform/qvbase/IDatabase.h"
#include "platform/qvbase/sigslot.h"

class ProtoUInfo;

/// A proxy of the signalling front, as the host's tables list it.
struct SignalProxyInfo {
  uint32_t ip = 0, isp = 0, areaType = 0;
};

/// What decides a channel's voice kind.
struct ChannelVoiceSettings {
  uint32_t codecRate = 0;
  uint8_t style = 0;
};

/// The host's tables of one channel and one login, and the typed answers read from them. Whatever is missing answers a
/// neutral value; nothing is retried. The own ids are the caller's to give, so that this knows no session object.
///
/// Any thread may read: the databases guard themselves. `open` and `close` belong to the owner's construction and
/// destruction. The channel's codec rate, which every voice kind reads, is kept from the channel field set as its last
/// change left it: the set says when it changes.
class ChannelTables : public sigslot::has_slots {
 public:
  ChannelTables() = default;
  ~ChannelTables() override;
  ChannelTables(const ChannelTables&) = delete;
  ChannelTables& operator=(const ChannelTables&) = delete;

  /// Takes the session database of `sid` and the login database of `uid`, logging what is missing.
  void open(uint32_t sid, uint32_t uid);
  /// Lets every table go, in a fixed order.
  void close();

  /// The logged-in user's field set; null without one.
  const comptr<Data::IFieldSetData>& loginUInfo() const { return m_loginUInfo; }
  /// Copies the logged-in user into `info`. The secrets among the fields are copied and never logged.
  void loadUInfo(ProtoUInfo& info) const;

  bool isIgnoreVoice(uint32_t uid) const;
  bool isIgnoreText(uint32_t uid) const;
  bool isSessionDoubleResend(uint32_t ownSid) const;
  uint32_t getRole(uint32_t ownUid) const;
  uint8_t getStyle(uint32_t ownPid) const;
  uint32_t getCodecRate(uint32_t ownPid) const;
  /// The two together, as `getCodecRate` and `getStyle` give them, from one reading of the channel's row.
  ChannelVoiceSettings getVoiceSettings(uint32_t ownPid) const;
  /// From the channel table only; the data center puts the server's setting first.
  uint32_t getTableMediaTransType(uint32_t ownPid) const;
  bool isVipLiangNumber(uint32_t ownUid) const;
  uint32_t getParentChannelId(uint32_t subId) const;
  std::string getClientVersion() const;
  bool isGetMediaProxyFromLinkd() const;
  bool isHugeChannel() const;
  uint32_t getSGroupId() const;
  void getLoginIpList(std::vector<std::pair<uint32_t, uint32_t>>& list) const;
  void getSignalInfo(std::vector<SignalProxyInfo>& list) const;
  /// False without the channel's field set.
  bool saveMPRecorderAddr(uint32_t ip, uint16_t port) const;

 private:
  comptr<const Data::Row> userRow(uint32_t uid) const;
  comptr<const Data::Row> channelRow(uint32_t id) const;
  /// On the thread that changed the channel field set.
  void onChannelFieldsChanged(const comptr<Data::IFieldSetData>& changed);
  void keepChannelFields(const Data::IFieldSetData& fields);

  comptr<Data::IDatabase> m_sessionDb;
  comptr<Data::ITable> m_uinfo;
  comptr<Data::ITable> m_channelData;
  comptr<Data::IFieldSetData> m_fldChannelData;
  comptr<Data::IDatabase> m_loginDb;
  comptr<Data::IFieldSetData> m_loginUInfo;
  comptr<Data::ITable> m_loginIpList;

  // Serialises the keeping of the field set's values, so that of two changes the later one's stay.
  std::mutex m_channelFieldsLock;
  os::Relaxed<uint8_t> m_fieldCodecRate;
};
