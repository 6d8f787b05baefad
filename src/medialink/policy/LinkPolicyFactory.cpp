/*
 * Maps a policy type to a new policy object bound to the manager that asks for it. The
 * master-slave, voice-switch and big-channel policies also get the site.
 */
#include "medialink/policy/LinkPolicyFactory.h"

#include <utility>

#include "medialink/policy/AudioLinkPolicyUnitAdjustMedia.h"
#include "medialink/policy/AudioLinkPolicyUnitBigChannel.h"
#include "medialink/policy/AudioLinkPolicyUnitForceMedia.h"
#include "medialink/policy/AudioLinkPolicyUnitMasterSlave.h"
#include "medialink/policy/AudioLinkPolicyUnitSingleDoubleSwitch.h"
#include "medialink/policy/LinkPolicySite.h"

AudioLinkManager::PolicyFactory makeLinkPolicyFactory(std::shared_ptr<LinkPolicySite> site) {
  // The closure owns a share of the site, while policies are handed a plain reference; the closure
  // therefore has to live as long as they do.
  return [site = std::move(site)](LinkPolicyType type, AudioLinkManager& manager) -> std::unique_ptr<AudioLinkPolicy> {
    switch (type) {
      case LinkPolicyType::kMasterSlave:
        return std::make_unique<AudioLinkPolicyUnitMasterSlave>(manager, *site);
      case LinkPolicyType::kForce:
        return std::make_unique<AudioLinkPolicyUnitForceMedia>(manager);
      case LinkPolicyType::kSingleDouble:
        return std::make_unique<AudioLinkPolicyUnitSingleDoubleSwitch>(manager, *site);
      case LinkPolicyType::kBigChannel:
        return std::make_unique<AudioLinkPolicyUnitBigChannel>(manager, *site);
      case LinkPolicyType::kAdjust:
        return std::make_unique<AudioLinkPolicyUnitAdjustMedia>(manager);
      case LinkPolicyType::kNone:
        break;
    }
    // Reached for kNone and for a value outside the enum.
    return nullptr;
  };
}
