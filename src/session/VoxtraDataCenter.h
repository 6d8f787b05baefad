#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class Voxtra;

namespace protocol::session {
struct PMediaParam;
}

/// A proxy of the signalling front, as the host's tables list it.
struct SignalProxyInfo {
  uint32_t ip = 0, isp = 0, areaType = 0;
};

/// What the channel reads from the host's databases, and the copy of the server's media parameters. Readers run on any
/// thread; the parameter copy has a lock of its own.
class VoxtraDataCenter {
 public:
  /// Opens the host's tables and subscribes to the channel data's changes.
  explicit VoxtraDataCenter(Voxtra* owner);
  virtual ~VoxtraDataCenter();

  void initTables();
  void releaseTables();
  /// Fills the channel's user info from the login tables.
  void loadUInfo();
  void onUInfoChanged();

  bool isIgnoreVoice(uint32_t uid);
  bool isIgnoreText(uint32_t uid);
  bool isSessionDoubleResend();
  uint32_t getRole();
  uint8_t getStyle();
  uint32_t getCodecRate();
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

  /// The media parameters: all pairs of the last record are kept.
  void setProperties(const protocol::session::PMediaParam& params);
  /// 0 when the key was never set.
  uint32_t getProperty(uint16_t key);
  uint32_t getFrameTransMode();
  bool hasFrameTransMode();

  /// Writes the recorder's address into the channel data.
  void saveMPRecorderAddr(uint32_t ip, uint16_t port);

 private:
  Voxtra* m_owner;
  // Guards the parameter copy.
  std::mutex m_paramLock;
  std::map<uint16_t, uint32_t> m_params;
};
