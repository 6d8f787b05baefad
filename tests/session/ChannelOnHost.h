#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "audiosdk/IVoxtra.h"
#include "audiosdk/IVoxtraMgr.h"
#include "audiosdk/SessionEvent.h"
#include "audiosdk/Voxtra.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "rig/Call.h"
#include "rig/Host.h"
#include "rig/ManualClock.h"

/// One channel on the rig's host under the manual clock, opened and joined when a test says so.
class ChannelOnHost : public ::testing::Test {
 protected:
  /// `user`'s secrets are what the host stores; the joined ones are what the session hands the channel.
  ChannelOnHost(const rig::ClientUser& user, std::string_view joinedCookie, std::string_view joinedPassword)
      : m_sid(user.sid), m_joinedCookie(joinedCookie), m_joinedPassword(joinedPassword) {
    m_host.user().setUid(user.uid);
    m_host.user().setSid(user.sid);
    m_host.user().setPid(user.pid);
    if (!user.password.empty()) m_host.user().setPassword(user.password);
    if (!user.cookie.empty()) m_host.user().setCookie(user.cookie);
    if (!user.ticket.empty()) m_host.user().setTicket(user.ticket);
    m_host.fillDatabases();
  }
  ~ChannelOnHost() override { m_host.closeDatabases(); }

  // A test that stops at a failed assertion has not released its channel; left in the process, it would stay bound to
  // this host and its tables, both gone, and the next test that opens the same channel id would get it back.
  void TearDown() override { releaseVoxtra(m_sid); }

  protocol::audiosdk::IVoxtra& open() {
    protocol::audiosdk::IVoxtra& channel = *getVoxtra(m_sid)->getVoxtra(m_sid);
    channel.initVoxtra(&m_host);
    return channel;
  }

  void join(protocol::audiosdk::IVoxtra& channel) {
    protocol::session::SessionEventJoined joined;
    joined.sid = m_host.user().getSid();
    joined.uid = m_host.user().getUid();
    joined.pid = m_host.user().getPid();
    joined.cookie = m_joinedCookie;
    joined.password = m_joinedPassword;
    channel.onSessionEvent(&joined);
  }

  rig::ManualClock m_clock;
  ProtoTaskThread m_tasks;
  ProtoPacketPool m_pool;
  rig::Host m_host{m_tasks, m_pool};

 private:
  uint32_t m_sid;
  std::string m_joinedCookie, m_joinedPassword;
};
