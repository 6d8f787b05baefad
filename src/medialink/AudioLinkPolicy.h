#pragma once

#include <cstdint>
#include <memory>

#include "medialink/AudioLinkOperation.h"

class AudioLinkManager;
class IProtoPacket;

/// The kinds of link policy, and the names that the log shows.
enum class LinkPolicyType : uint32_t {
  kMasterSlave = 0,   ///< MASTER_SLAVE_MEDIA_PROXY
  kBigChannel = 1,    ///< BIG_CHANNEL_SELECT_MEDIA_PROXY
  kForce = 2,         ///< FORCE_MEDIA_PROXY
  kAdjust = 3,        ///< ADJUST_MEDIA_PROXY
  kSingleDouble = 4,  ///< SIGNLE_DOUBLE_VOICE_SWITCH
  kNone = 6,          ///< POLICY_NONE
};

/// A way of choosing proxies. It never changes the links itself: it answers a request or the end of its last
/// operation with the next operation to run, and stays current while it goes on. Task thread only.
class AudioLinkPolicy {
 public:
  explicit AudioLinkPolicy(LinkPolicyType type) : m_type(type) {}
  virtual ~AudioLinkPolicy() = default;

  /// True to go on with the operation put in `next` (none is a fault the manager logs), false when done for now.
  virtual bool onOperationDone(std::unique_ptr<AudioLinkCompOperation>& next,
                               const AudioLinkOperationResult& result) = 0;
  /// The same, for a request. May throw tav::UnpackError for a request that does not unpack.
  virtual bool execute(std::unique_ptr<AudioLinkCompOperation>& next, const IProtoPacket& request) = 0;

  LinkPolicyType type() const { return m_type; }

 private:
  LinkPolicyType m_type;
};
