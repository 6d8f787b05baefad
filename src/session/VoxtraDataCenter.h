#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/qvbase/IFieldSetData.h"
#include "platform/qvbase/sigslot.h"
#include "session/ChannelTables.h"
#include "session/MediaParamCopy.h"

class Voxtra;

namespace protocol::session {
struct PMediaParam;
}

/// What the channel reads from the host's databases, and the copy of the server's media parameters. The own ids come
/// from the session object's user info. Readers run on any thread.
class VoxtraDataCenter : public sigslot::has_slots {
 public:
  /// Opens the host's tables and follows the logged-in user's changes.
  explicit VoxtraDataCenter(Voxtra* owner);
  ~VoxtraDataCenter() override;
  VoxtraDataCenter(const VoxtraDataCenter&) = delete;
  VoxtraDataCenter& operator=(const VoxtraDataCenter&) = delete;

  void initTables();
  void releaseTables();
  /// Fills the channel's user info from the login tables.
  void loadUInfo();
  /// The host's thread that changed the user.
  void onUInfoChanged(comptr<Data::IFieldSetData> changed);

  bool isIgnoreVoice(uint32_t uid);
  bool isIgnoreText(uint32_t uid);
  bool isSessionDoubleResend();
  uint32_t getRole();
  uint8_t getStyle();
  uint32_t getCodecRate();
  /// The codec rate and the style from one reading of the channel's row.
  ChannelVoiceSettings getVoiceSettings();
  uint32_t getMediaTransType();
  bool isVipLiangNumber();
  uint32_t getParentChannelId(uint32_t subId);
  std::string getClientVersion();
  bool isGetMediaProxyFromLinkd();
  bool isHugeChannel();
  uint32_t getSGroupId();
  /// Appends (group id, IP) pairs.
  void getLoginIpList(std::vector<std::pair<uint32_t, uint32_t>>& list);
  void getSignalInfo(std::vector<SignalProxyInfo>& list);

  /// The media parameters: every pair received is kept.
  void setProperties(const protocol::session::PMediaParam& params);
  /// 0 when the key was never set.
  uint32_t getProperty(uint16_t key);
  uint32_t getFrameTransMode();
  bool hasFrameTransMode();

  /// Writes the recorder's address into the channel data.
  void saveMPRecorderAddr(uint32_t ip, uint16_t port);

 private:
  struct OwnIds {
    uint32_t uid = 0, sid = 0, pid = 0;
  };
  OwnIds ownIds();

  Voxtra* m_owner;
  ChannelTables m_tables;
  MediaParamCopy m_params;
};
