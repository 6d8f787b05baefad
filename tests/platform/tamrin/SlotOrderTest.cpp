// The link library's interfaces are reached by position from code built apart from it: the media links derive from
// its link class, and the host hands over packets, pools, task threads and proxy settings through them. Each table
// holds every operation of one interface at its slot, empty operations included.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/tamrin/IProtoLink.h"
#include "platform/tamrin/IProtoLinkHandler.h"
#include "platform/tamrin/IProtoPacket.h"
#include "platform/tamrin/IProtoTask.h"
#include "platform/tamrin/IProxy.h"
#include "platform/tamrin/ProtoIPInfo.h"
#include "platform/tamrin/ProtoIPMgr.h"
#include "tests/support/VtableSlots.h"

namespace {

using test::expectSlots;
using test::slot;

using Ports = std::vector<uint16_t>;

TEST(LinkLibrarySlots, ProtoLink) {
  using L = IProtoLink;
  expectSlots(0, std::has_virtual_destructor_v<L>,
              {
                  slot(1, "connect(host)", static_cast<bool (L::*)(const std::string&, const Ports&)>(&L::connect)),
                  slot(2, "connect(ip)", static_cast<bool (L::*)(uint32_t, const Ports&)>(&L::connect)),
                  slot(3, "reconnect", &L::reconnect),
                  slot(4, "send(record)", static_cast<void (L::*)(uint32_t, const tav::Marshallable&)>(&L::send)),
                  slot(5, "send(bytes)", static_cast<void (L::*)(std::string_view)>(&L::send)),
                  slot(6, "send(packet)", static_cast<void (L::*)(const IProtoPacket&)>(&L::send)),
                  slot(7, "close", &L::close),
                  slot(8, "setStatus", &L::setStatus),
                  slot(9, "getStatus", &L::getStatus),
                  slot(10, "startKeepAlive", &L::startKeepAlive),
                  slot(11, "getLastError", &L::getLastError),
                  slot(12, "getPeerIp", &L::getPeerIp),
                  slot(13, "getLocalIp", &L::getLocalIp),
                  slot(14, "getPeerPort", &L::getPeerPort),
                  slot(15, "getLocalPort", &L::getLocalPort),
                  slot(16, "getConnId", &L::getConnId),
                  slot(17, "addRtt", &L::addRtt),
                  slot(18, "getAvgRtt", &L::getAvgRtt),
                  slot(19, "getLastRtt", &L::getLastRtt),
                  slot(20, "isConnected", &L::isConnected),
                  slot(21, "isConnecting", &L::isConnecting),
                  slot(22, "isReady", &L::isReady),
                  slot(23, "isTcpLink", &L::isTcpLink),
                  slot(24, "isSameLink", &L::isSameLink),
                  slot(25, "getLastRecvTime", &L::getLastRecvTime),
                  slot(26, "getRecvBytes", &L::getRecvBytes),
                  slot(27, "getLinkHandler", &L::getLinkHandler),
                  slot(28, "setProxy", &L::setProxy),
                  slot(29, "setCompress", &L::setCompress),
                  slot(30, "setTcpNodelay", &L::setTcpNodelay),
                  slot(31, "setLinkOpt", &L::setLinkOpt),
              });
}

TEST(LinkLibrarySlots, ProtoLinkHandler) {
  using H = IProtoLinkHandler;
  expectSlots(std::nullopt, std::has_virtual_destructor_v<H>,
              {
                  slot(0, "onConnected", &H::onConnected),
                  slot(1, "onError", &H::onError),
                  slot(2, "onClosed", &H::onClosed),
                  slot(3, "onKeepAlive", &H::onKeepAlive),
                  slot(4, "(unused)", &H::reservedSlot4),
                  slot(5, "onData", &H::onData),
                  slot(6, "(unused)", &H::reservedSlot6),
              });
}

TEST(LinkLibrarySlots, ProtoPacketAndPool) {
  using P = IProtoPacket;
  expectSlots(0, std::has_virtual_destructor_v<P>,
              {
                  slot(1, "getBytes", &P::getBytes),
                  slot(2, "getUri", &P::getUri),
                  slot(3, "getBodyLength", &P::getBodyLength),
                  slot(4, "getResCode", &P::getResCode),
                  slot(5, "getBody", &P::getBody),
                  slot(6, "unpack", &P::unpack),
                  slot(7, "clone", &P::clone),
                  slot(8, "getConnId", &P::getConnId),
              });

  using Pool = IProtoPacketPool;
  expectSlots(0, std::has_virtual_destructor_v<Pool>,
              {
                  slot(1, "(unused)", &Pool::reservedSlot1),
                  slot(2, "newPacket(bytes)",
                       static_cast<IProtoPacket* (Pool::*)(std::string_view, uint32_t)>(&Pool::newPacket)),
                  slot(3, "newPacket(record)",
                       static_cast<IProtoPacket* (Pool::*)(uint32_t, const tav::Marshallable&)>(&Pool::newPacket)),
                  slot(4, "freePacket", &Pool::freePacket),
              });
}

TEST(LinkLibrarySlots, TaskAndTaskThread) {
  using T = IProtoTask;
  expectSlots(0, std::has_virtual_destructor_v<T>,
              {
                  slot(1, "run", &T::run),
                  slot(2, "setFlag", &T::setFlag),
                  slot(3, "getFlag", &T::getFlag),
              });

  using Thread = IProtoTaskThread;
  expectSlots(0, std::has_virtual_destructor_v<Thread>,
              {
                  slot(1, "post(periodic)", static_cast<void (Thread::*)(IProtoTask*, uint32_t)>(&Thread::post)),
                  slot(2, "post(once)", static_cast<void (Thread::*)(IProtoTask*)>(&Thread::post)),
                  slot(3, "remove", &Thread::remove),
                  slot(4, "stop", &Thread::stop),
                  slot(5, "clear", &Thread::clear),
              });
}

TEST(LinkLibrarySlots, Proxy) {
  using X = protocol::IProxy;
  expectSlots(0, std::has_virtual_destructor_v<X>,
              {
                  slot(1, "(unused)", &X::reservedSlot1),
                  slot(2, "(unused)", &X::reservedSlot2),
                  slot(3, "(unused)", &X::reservedSlot3),
                  slot(4, "getProxyConfig", &X::getProxyConfig),
              });
}

TEST(LinkLibrarySlots, ProxyEntryAndList) {
  using E = ProtoIPInfo;
  expectSlots(0, std::has_virtual_destructor_v<E>,
              {
                  slot(1, "hasExtInfo", &E::hasExtInfo),
                  slot(2, "toString", &E::toString),
              });

  using M = ProtoIPMgr;
  expectSlots(0, std::has_virtual_destructor_v<M>,
              {
                  slot(1, "remove", &M::remove),
                  slot(2, "find(ip)", static_cast<ProtoIPInfo* (M::*)(uint32_t, bool)>(&M::find)),
                  slot(3, "find(entry)", static_cast<ProtoIPInfo* (M::*)(ProtoIPInfo*)>(&M::find)),
                  slot(4, "getGroup", &M::getGroup),
                  slot(5, "setUsed", &M::setUsed),
              });
}

}  // namespace
