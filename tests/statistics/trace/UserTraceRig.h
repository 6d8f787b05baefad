#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "protocol/StatisticsUserTrace.h"
#include "rig/ManualClock.h"
#include "statistics/trace/UserTraceChannel.h"

namespace usertrace_test {

/// What the channel around a user trace would have: figures it hands out and what it was given.
class FakeChannel final : public UserTraceChannel {
 public:
  uint32_t uid = 77;
  std::filesystem::path folder;  ///< Of the abnormal-records file.
  protocol::session::PAudioMediaLinkStat links;
  AbnormalContext context;
  std::vector<protocol::session::PClientMediaTraceInfo> traces;
  std::vector<uint32_t> emittedReceived;  ///< recvVoicePkts of each minute handed on.
  uint32_t refreshes = 0;
  bool masterLoggedIn = true;  ///< Whether a link takes trace texts.

  uint32_t ownUid() override { return uid; }
  std::filesystem::path dataFolder() override { return folder; }
  void refreshTracking(MediaProtoTracking& /*tracking*/) override { ++refreshes; }
  void getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat) override { stat = links; }
  AbnormalContext abnormalContext() override { return context; }
  bool sendTrace(const protocol::session::PClientMediaTraceInfo& trace) override {
    if (masterLoggedIn) traces.push_back(trace);
    return masterLoggedIn;
  }
  void emitMinute(protocol::session::PRecvAudioPktProcessStat& counters) override {
    emittedReceived.push_back(counters.recvVoicePkts);
  }
};

}  // namespace usertrace_test
