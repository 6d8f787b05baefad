#pragma once

#include <cstdint>
#include <map>
#include <vector>

/// Smoothed loss of one link, as the loss-rate report weighs it.
struct LinkLossEntry {
  uint32_t samples = 0;
  double slowAverage = 0.0;
  double fastAverage = 0.0;
};

/// What the policies need of the channel beyond the links' site: its settings, the loss figures and chance. The
/// channel supplies one over its workers; tests supply their own. Task thread.
class LinkPolicySite {
 public:
  static constexpr double kDefaultSlowWeight = 0.7;
  static constexpr double kDefaultFastWeight = 0.3;

  virtual ~LinkPolicySite() = default;

  /// 0 lets the voice switch decide by itself.
  virtual uint32_t mediaTransType() = 0;
  /// Whether the channel has its audio handler yet, without which no loss is measured.
  virtual bool hasAudioHandler() = 0;
  /// Whether new proxies are asked of the front server rather than of the session.
  virtual bool isGetMediaProxyFromLinkd() = 0;
  virtual uint32_t wanIp() = 0;
  /// The loss figures by link id, copied.
  virtual std::map<uint32_t, LinkLossEntry> linkLossRates() = 0;
  /// The weights that the averages give the old value.
  virtual double slowWeight() { return kDefaultSlowWeight; }
  virtual double fastWeight() { return kDefaultFastWeight; }
  /// The largest draw of `randomDraw`.
  static constexpr uint32_t kRandMax = 32767;
  /// A whole number from 0 to kRandMax, each as likely, as the C runtime's `rand` gives them.
  virtual uint32_t randomDraw() = 0;

  /// One test address that stands for an ISP group, from the channel's login address list.
  struct IspTestTarget {
    uint32_t groupId = 0;
    uint32_t ip = 0;  ///< Network byte order.
  };
  /// The server's big-channel parameter: 0 is off, else thresholds in bytes 1 and 2.
  virtual uint32_t bigChannelParam() { return 0; }
  virtual std::vector<IspTestTarget> ispTestTargets() { return {}; }
};
