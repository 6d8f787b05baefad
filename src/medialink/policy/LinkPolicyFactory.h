#pragma once

#include <memory>

#include "medialink/AudioLinkManager.h"

class LinkPolicySite;

/// The manager's policy factory over a policy site that outlives the manager: the policies of the module by type, null
/// for POLICY_NONE.
AudioLinkManager::PolicyFactory makeLinkPolicyFactory(std::shared_ptr<LinkPolicySite> site);
