#pragma once

#include <cstdint>
#include <memory>

#include "medialink/AudioLinkOperation.h"
#include "medialink/AudioLinkPolicy.h"
#include "medialink/AudioLinkRoleFlags.h"
#include "medialink/ProtoIPInfoEx.h"

class AudioLinkComp;
class AudioLinkManager;

/// The two waiting steps of an operation. Each names its comp by link id, so that a comp closed under it is
/// noticed rather than reached. Task thread only.
class AudioLinkOperationUnitBase : public AudioLinkOperationUnit {
 public:
  /// Starts the step and registers it with the runner under its comp's link id.
  void run();
  std::unique_ptr<AudioLinkOperationResult> handleEvent(const ETLinkEvent& event) final;
  bool isDone() const final { return m_done; }
  /// The comp the step works on; kNoLinkId before an open has made it.
  uint32_t linkId() const { return m_linkId; }

 protected:
  AudioLinkOperationUnitBase(AudioLinkManager& manager, LinkPolicyType policy, AudioLinkRole role)
      : m_manager(manager), m_policy(policy), m_role(role) {}

  virtual void start() = 0;
  /// Sets `m_done` and `m_failed` as the event decides.
  virtual void onEvent(const ETLinkEvent& event) = 0;

  AudioLinkManager& m_manager;
  const LinkPolicyType m_policy;
  const AudioLinkRole m_role;
  uint32_t m_linkId = kNoLinkId;
  bool m_done = false;
  bool m_failed = false;

 private:
  void onSuccess();
  void handleAfterFailed();

  /// Who held the target slot just before this comp took it.
  uint32_t m_replacedId = kNoLinkId;
};

/// Opens a new comp to a proxy in a role and waits for its login: TCP is enough unless the master's UDP link is up,
/// in which case the new one must have UDP too.
class OpenNewLinkOperation final : public AudioLinkOperationUnitBase {
 public:
  OpenNewLinkOperation(AudioLinkManager& manager, LinkPolicyType policy, AudioLinkRole role, ProxyEntryRef ip,
                       bool tcpConnectedEnough)
      : AudioLinkOperationUnitBase(manager, policy, role), m_ip(std::move(ip)), m_tcpEnough(tcpConnectedEnough) {}

 private:
  void start() override;
  void onEvent(const ETLinkEvent& event) override;

  ProxyEntryRef m_ip;
  bool m_tcpEnough;
};

/// Switches the transports of an existing comp to the modes of a role and waits until those that had to log in
/// again have done so.
class SwitchLinkOperation final : public AudioLinkOperationUnitBase {
 public:
  /// `bits`: the transports still to switch (AudioLinkRoleFlags bits).
  SwitchLinkOperation(AudioLinkManager& manager, LinkPolicyType policy, AudioLinkRole role, uint32_t linkId,
                      AudioLinkRoleFlags::Mask bits, AudioLinkRoleFlags::Mask mask)
      : AudioLinkOperationUnitBase(manager, policy, role), m_bits(bits), m_mask(mask) {
    m_linkId = linkId;
  }

 private:
  void start() override;
  void onEvent(const ETLinkEvent& event) override;

  AudioLinkRoleFlags::Mask m_bits;
  const AudioLinkRoleFlags::Mask m_mask;
};
