#pragma once

#include <cstdint>
#include <filesystem>

#include "statistics/trace/AbnormalRecordList.h"

struct MediaProtoTracking;

namespace protocol::session {
struct PAudioMediaLinkStat;
struct PClientMediaTraceInfo;
struct PRecvAudioPktProcessStat;
}  // namespace protocol::session

/// What the user trace needs of its channel. Called on the task thread, or on the thread that stops the channel's
/// statistics; none of these may call back into the user trace.
class UserTraceChannel {
 public:
  virtual uint32_t ownUid() = 0;
  /// Where the channel keeps what outlives it, as it stands now: the host may move it between two calls.
  virtual std::filesystem::path dataFolder() = 0;
  /// Copies into the live block the counts that other parts of the channel keep.
  virtual void refreshTracking(MediaProtoTracking& live) = 0;
  virtual void getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat) = 0;
  /// How the channel stands now, for an abnormal record.
  virtual AbnormalContext abnormalContext() = 0;
  /// Sends a trace text to the server over the master's TCP link; false, sending nothing, while the channel has no
  /// master logged in over TCP.
  virtual bool sendTrace(const protocol::session::PClientMediaTraceInfo& trace) = 0;
  /// Hands a minute's voice counts to whoever reports them. They are valid during the call only.
  virtual void emitMinute(protocol::session::PRecvAudioPktProcessStat& counters) = 0;

 protected:
  ~UserTraceChannel() = default;
};
