#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/tamrin/ProtoUInfo.h"

namespace {

ProtoUInfo user(uint32_t uid, const std::string& cookie) {
  ProtoUInfo info;
  info.setUid(uid);
  info.setSid(uid + 1);
  info.setCookie(cookie);
  info.setNick("nick of " + cookie);
  info.setPassword("secret");
  return info;
}

TEST(ProtoUInfo, CopyTakesEveryField) {
  const ProtoUInfo from = user(10, "c10");
  ProtoUInfo to;
  to = from;
  EXPECT_EQ(to.getUid(), 10u);
  EXPECT_EQ(to.getSid(), 11u);
  EXPECT_EQ(to.getCookie(), "c10");
  EXPECT_EQ(to.getNick(), "nick of c10");
  EXPECT_EQ(to.getPassword(), "secret");
  const ProtoUInfo& same = to;
  to = same;  // self-copy is harmless
  EXPECT_EQ(to.getCookie(), "c10");
}

// The session's copy is rewritten from the host's while network and task threads read it.
TEST(ProtoUInfo, ReadersSeeWholeValuesWhileItIsRewritten) {
  const ProtoUInfo a = user(1, std::string(300, 'a'));
  const ProtoUInfo b = user(2, std::string(500, 'b'));
  ProtoUInfo shared = a;
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  std::vector<std::jthread> readers;
  readers.reserve(3);
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!done) {
        const uint32_t uid = shared.getUid();
        const std::string cookie = shared.getCookie();
        if ((uid != 1 && uid != 2) || (cookie != a.getCookie() && cookie != b.getCookie())) ++torn;
      }
    });
  {
    // Two writers, one also copying the other way, as a host and a session might.
    ProtoUInfo other = b;
    std::jthread backwards([&] {
      for (int i = 0; i < 2000; ++i) other = shared;
    });
    for (int i = 0; i < 2000; ++i) shared = i % 2 ? a : b;
  }
  done = true;
  readers.clear();
  EXPECT_EQ(torn, 0);
}

}  // namespace
