// What the host and its audio engine see of the module, and what the module sees of them, is reached by position:
// each table holds every operation of one interface at its slot, the empty ones included.

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

#include "audiosdk/IAudioEngine.h"
#include "audiosdk/IAudioSessionHost.h"
#include "audiosdk/IJitterBuffer.h"
#include "audiosdk/IJitterBufferListener.h"
#include "audiosdk/IVoicePullNotifyer.h"
#include "audiosdk/IVoxtra.h"
#include "audiosdk/IVoxtraMgr.h"
#include "tests/support/VtableSlots.h"

namespace {

using test::expectSlots;
using test::slot;

TEST(HostInterfaceSlots, SessionAndManager) {
  using V = protocol::audiosdk::IVoxtra;
  expectSlots(6, std::has_virtual_destructor_v<V>,
              {
                  slot(0, "setAudioEngine", &V::setAudioEngine),
                  slot(1, "stopVoice", &V::stopVoice),
                  slot(2, "broadcastVoiceChat", &V::broadcastVoiceChat),
                  slot(3, "sendVoiceChat", &V::sendVoiceChat),
                  slot(4, "sendVoice", &V::sendVoice),
                  slot(5, "createJitterBuffer", &V::createJitterBuffer),
                  slot(7, "initVoxtra", &V::initVoxtra),
                  slot(8, "getProperty", &V::getProperty),
                  slot(9, "onRecvPacket", &V::onRecvPacket),
                  slot(10, "handleRequest", &V::handleRequest),
                  slot(11, "onSessionEvent", &V::onSessionEvent),
                  slot(12, "getUriCount", &V::getUriCount),
                  slot(13, "getUris", &V::getUris),
                  slot(14, "getRequestTypeCount", &V::getRequestTypeCount),
                  slot(15, "getRequestTypes", &V::getRequestTypes),
                  slot(16, "rebind", &V::rebind),
              });

  using M = protocol::audiosdk::IVoxtraMgr;
  expectSlots(std::nullopt, std::has_virtual_destructor_v<M>,
              {
                  slot(0, "getVoxtra", &M::getVoxtra),
                  slot(1, "getVoxtraCount", &M::getVoxtraCount),
              });
}

TEST(HostInterfaceSlots, Host) {
  using H = protocol::audiosdk::IAudioSessionHost;
  expectSlots(std::nullopt, std::has_virtual_destructor_v<H>,
              {
                  slot(0, "(unused)", &H::reserved0),
                  slot(1, "request", &H::request),
                  slot(2, "event", &H::event),
                  slot(3, "currentUserInfo", &H::currentUserInfo),
                  slot(4, "packetPool", &H::packetPool),
                  slot(5, "taskThread", &H::taskThread),
                  slot(6, "proxySetting", &H::proxySetting),
              });
}

TEST(HostInterfaceSlots, AudioEngineAndItsCallbacks) {
  using E = protocol::audiosdk::IAudioEngine;
  expectSlots(std::nullopt, std::has_virtual_destructor_v<E>,
              {
                  slot(0, "addVoiceFrame", &E::addVoiceFrame),
                  slot(1, "addVoicePacket", &E::addVoicePacket),
                  slot(2, "(unused)", &E::reserved2),
                  slot(3, "onUserStopped", &E::onUserStopped),
                  slot(4, "setPacketNotifyer", &E::setPacketNotifyer),
                  slot(5, "setVoicePullNotifyer", &E::setVoicePullNotifyer),
                  slot(6, "checkPacket", &E::checkPacket),
                  slot(7, "getCurJitterTime", &E::getCurJitterTime),
                  slot(8, "(unused)", &E::reserved8),
                  slot(9, "(unused)", &E::reserved9),
                  slot(10, "setJitterLength", &E::setJitterLength),
                  slot(11, "getOwnUserInfo", &E::getOwnUserInfo),
                  slot(12, "getUserInfo", &E::getUserInfo),
                  slot(13, "checkFrame", &E::checkFrame),
                  slot(14, "setLowBitRateLevel", &E::setLowBitRateLevel),
              });

  using N = protocol::session::IVoicePullNotifyer;
  expectSlots(std::nullopt, std::has_virtual_destructor_v<N>,
              {
                  slot(0, "on_pull_data", &N::on_pull_data),
                  slot(1, "on_loss_packet", &N::on_loss_packet),
                  slot(2, "on_clear_delay", &N::on_clear_delay),
                  slot(3, "on_play_frame", &N::on_play_frame),
                  slot(4, "on_loss_frame", &N::on_loss_frame),
                  slot(5, "on_discard_frame", &N::on_discard_frame),
                  slot(6, "on_audio_stop_by_net", &N::on_audio_stop_by_net),
              });
}

TEST(HostInterfaceSlots, JitterBufferAndListener) {
  using J = protocol::session::IJitterBuffer;
  expectSlots(0, std::has_virtual_destructor_v<J>,
              {
                  slot(1, "putFrame", &J::putFrame),
                  slot(2, "Get", &J::Get),
                  slot(3, "setMode", &J::setMode),
                  slot(4, "reservedQuery", &J::reservedQuery),
                  slot(5, "reset", &J::reset),
                  slot(6, "setPrefetchCount", &J::setPrefetchCount),
                  slot(7, "getBufferedDelay", &J::getBufferedDelay),
                  slot(8, "setFrameDuration", &J::setFrameDuration),
                  slot(9, "getSeqDelay", &J::getSeqDelay),
                  slot(10, "setListener", &J::setListener),
              });

  using L = protocol::session::IJitterBufferListener;
  expectSlots(std::nullopt, std::has_virtual_destructor_v<L>,
              {
                  slot(0, "onFrameDiscarded", &L::onFrameDiscarded),
                  slot(1, "onFrameLost", &L::onFrameLost),
                  slot(2, "onFramePlayed", &L::onFramePlayed),
                  slot(3, "onEmptyFrame", &L::onEmptyFrame),
              });
}

}  // namespace
