#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/os/Relaxed.h"

/// The logged-in user as the host knows them. Any thread may read a field while another rewrites it, a copy from
/// another user info included: each getter returns one whole value, though a reader may see some fields before and
/// some after a copy. Texts are narrow, as they travel.
class ProtoUInfo {
 public:
  ProtoUInfo() = default;
  ProtoUInfo(const ProtoUInfo& other) { *this = other; }
  ProtoUInfo& operator=(const ProtoUInfo& other);

  uint32_t getUid() const { return m_numbers.uid; }
  void setUid(uint32_t value) { m_numbers.uid = value; }
  uint32_t getSid() const { return m_numbers.sid; }
  void setSid(uint32_t value) { m_numbers.sid = value; }
  /// The channel's alias id.
  uint32_t getAsid() const { return m_numbers.asid; }
  void setAsid(uint32_t value) { m_numbers.asid = value; }
  /// The sub-channel the user is in.
  uint32_t getPid() const { return m_numbers.pid; }
  void setPid(uint32_t value) { m_numbers.pid = value; }
  uint32_t getIspType() const { return m_numbers.ispType; }
  void setIspType(uint32_t value) { m_numbers.ispType = value; }
  uint32_t getAreaType() const { return m_numbers.areaType; }
  void setAreaType(uint32_t value) { m_numbers.areaType = value; }
  uint32_t getLoginStamp() const { return m_numbers.loginStamp; }
  void setLoginStamp(uint32_t value) { m_numbers.loginStamp = value; }
  /// The address the servers see, in network byte order.
  uint32_t getWANIp() const { return m_numbers.wanIp; }
  void setWANIp(uint32_t value) { m_numbers.wanIp = value; }
  /// The client's version number.
  uint32_t getVersion() const { return m_numbers.version; }
  void setVersion(uint32_t value) { m_numbers.version = value; }
  uint32_t getSex() const { return m_numbers.sex; }
  void setSex(uint32_t value) { m_numbers.sex = value; }
  uint32_t getImid() const { return m_numbers.imid; }
  void setImid(uint32_t value) { m_numbers.imid = value; }
  uint32_t getBirthday() const { return m_numbers.birthday; }
  void setBirthday(uint32_t value) { m_numbers.birthday = value; }
  uint32_t getArea() const { return m_numbers.area; }
  void setArea(uint32_t value) { m_numbers.area = value; }
  uint32_t getProvince() const { return m_numbers.province; }
  void setProvince(uint32_t value) { m_numbers.province = value; }
  uint32_t getCity() const { return m_numbers.city; }
  void setCity(uint32_t value) { m_numbers.city = value; }
  uint32_t getValidate() const { return m_numbers.validate; }
  void setValidate(uint32_t value) { m_numbers.validate = value; }
  uint32_t getUpdateTime() const { return m_numbers.updateTime; }
  void setUpdateTime(uint32_t value) { m_numbers.updateTime = value; }
  uint32_t getUpdateIp() const { return m_numbers.updateIp; }
  void setUpdateIp(uint32_t value) { m_numbers.updateIp = value; }
  uint32_t getPoints() const { return m_numbers.points; }
  void setPoints(uint32_t value) { m_numbers.points = value; }

  std::string getCookie() const { return text(&Texts::cookie); }
  void setCookie(std::string_view value) { setText(&Texts::cookie, value); }
  std::string getTicket() const { return text(&Texts::ticket); }
  void setTicket(std::string_view value) { setText(&Texts::ticket, value); }
  /// A secret: kept for logging in, never to be logged or shown.
  std::string getPassword() const { return text(&Texts::password); }
  void setPassword(std::string_view value) { setText(&Texts::password, value); }
  /// The account name.
  std::string getUdb() const { return text(&Texts::udb); }
  void setUdb(std::string_view value) { setText(&Texts::udb, value); }
  std::string getNick() const { return text(&Texts::nick); }
  void setNick(std::string_view value) { setText(&Texts::nick, value); }
  std::string getSign() const { return text(&Texts::sign); }
  void setSign(std::string_view value) { setText(&Texts::sign, value); }
  std::string getIntro() const { return text(&Texts::intro); }
  void setIntro(std::string_view value) { setText(&Texts::intro, value); }

 private:
  struct Numbers {
    os::Relaxed<uint32_t> uid, sid, asid, pid, ispType, areaType, loginStamp, wanIp, version;
    os::Relaxed<uint32_t> sex, imid, birthday, area, province, city, validate, updateTime, updateIp, points;
  };
  struct Texts {
    std::string cookie, ticket, password, udb, nick, sign, intro;
  };

  std::string text(std::string Texts::*field) const {
    std::lock_guard lock(m_mutex);
    return m_texts.*field;
  }
  void setText(std::string Texts::*field, std::string_view value) {
    std::lock_guard lock(m_mutex);
    (m_texts.*field).assign(value);
  }

  Numbers m_numbers;
  mutable std::mutex m_mutex;  // guards m_texts
  Texts m_texts;
};
