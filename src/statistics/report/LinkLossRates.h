#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "foundation/AudioEventSignalTable.h"
#include "statistics/trace/SeqRing.h"

class StatChannel;

/// Smoothed loss of one link: windows seen, and the slow and fast averages of their loss counts.
struct LinkLossRate {
  uint32_t count = 0;
  double slowRate = 0.0;  ///< The "single rate" of the log.
  double fastRate = 0.0;  ///< The "double rate" of the log.
};

/// How many of the packets that were played or lost each media link failed to bring. Each window of plays and losses
/// becomes two smoothed rates for the master and the slave link, which the single/double voice switch then weighs.
///
/// Threads: the task thread only.
class LinkLossRates : public AudioEventSubscriber {
 public:
  using Rates = std::map<uint32_t, LinkLossRate>;

  static constexpr double kFastWeight = 0.3;
  static constexpr double kSlowWeight = 0.7;
  /// Plays and losses that make a window worth weighing.
  static constexpr uint32_t kWindowEvents = 48;
  static constexpr size_t kMaxSeqsPerSpeaker = 600;

  /// The channel outlives this.
  explicit LinkLossRates(StatChannel& channel) : m_channel(channel) {}

  /// Connects play, loss, frame play, frame loss and discard, both receives, clear-delay, link event and tick.
  void subscribe(AudioEventSignalTable& signals) override;

  Rates getLinkLossRates() const { return m_linkRates; }
  double getFastWeight() const { return m_fastWeight; }
  double getSlowWeight() const { return m_slowWeight; }

  void onPlayPacket(const AudioEventMessage_PlayPacket& message);
  void onPlayFrame(const AudioEventMessage_PlayFrame& message);
  void onLossPacket(const AudioEventMessage_LossPacket& message);
  void onLossFrame(const AudioEventMessage_LossFrame& message);
  void onDiscardFrame(const AudioEventMessage_DiscardFrame& message);
  void onReceivePacket(const AudioEventMessage_CommonReceivePacket& message);
  void onClearDelay(const AudioEventMessage_ClearDelay& message);
  void onLinkEvent(const AudioEventMessage_LinkEvent& message);
  void onTimeOut(const AudioEventMessage_TimeOut& message);

 private:
  void countPlay(uint32_t uid, uint32_t seq);
  void countLoss();
  void evaluate();
  void decide();
  void updateLossPacketVec(uint32_t mainId, uint32_t mainLoss, uint32_t slaveId, uint32_t slaveLoss);
  LinkLossRate smooth(uint32_t id, uint32_t loss) const;
  void resetWindow();

  StatChannel& m_channel;
  uint32_t m_windowCount = 0;
  uint32_t m_lossCount = 0;
  Rates m_linkRates;
  /// What each link delivered, by link and speaker: sequence numbers, two apart as they come.
  std::map<uint32_t, std::map<uint32_t, SeqRing<void, 2>>> m_linkRecvSeqs;
  /// The packets played in this window, by speaker and sequence number, as they came: a packet may be there twice
  /// until the window is evaluated. The list keeps its storage from one window to the next.
  std::vector<std::pair<uint32_t, uint32_t>> m_playedPackets;
  std::map<uint32_t, uint32_t> m_linkLosses;
  double m_fastWeight = kFastWeight;
  double m_slowWeight = kSlowWeight;
};
