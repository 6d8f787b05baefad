#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/receive/IResendChannel.h"
#include "audiosdk/IAudioEngine.h"
#include "platform/os/Clock.h"
#include "protocol/Resend.h"

namespace resendtest {

/// One packet asked for again on its own.
struct Resend {
  uint32_t uid = 0, seq = 0;
  bool quality = false;
  bool operator==(const Resend&) const = default;
};

/// One request event, as the statistics see it.
struct Request {
  uint32_t id = 0, uid = 0, seq = 0, count = 0;
  ResendSource source = ResendSource::kMulti;
  bool operator==(const Request&) const = default;
};

/// One NAK copy as it went out, with the time it went.
struct SentNak {
  protocol::session::PVoiceNak nak;
  uint32_t atMs = 0;
};

/// What the channel saw of its resend policy. Safe to share with the resend thread.
class FakeResendChannel final : public IResendChannel {
 public:
  static constexpr uint32_t kOwnUid = 7;

  void resendVoice(uint32_t uid, uint32_t seq) override { record(m_resends, Resend{uid, seq, false}); }
  void resendQualityVoice(uint32_t uid, uint32_t seq) override { record(m_resends, Resend{uid, seq, true}); }
  void sendNak(const protocol::session::PVoiceNak& nak) override { record(m_naks, SentNak{nak, os::nowMs()}); }
  void notifyResendAsked(uint32_t uid) override { record(m_notices, uid); }
  uint32_t ownUid() override { return kOwnUid; }
  void onResendRequested(const AudioEventMessage_RequestResend& request) override { add(request); }
  void onResendRequested(const AudioEventMessage_RequestResend_O& request) override { add(request); }

  std::vector<Resend> takeResends() { return take(m_resends); }
  std::vector<Request> takeRequests() { return take(m_requests); }
  std::vector<SentNak> takeNaks() { return take(m_naks); }
  std::vector<uint32_t> takeNotices() { return take(m_notices); }

 private:
  template <class M>
  void add(const M& request) {
    record(m_requests, Request{M::kId, request.uid, request.seq, request.count, request.source});
  }
  template <class T>
  void record(std::vector<T>& into, T item) {
    const std::lock_guard guard(m_lock);
    into.push_back(std::move(item));
  }
  template <class T>
  std::vector<T> take(std::vector<T>& from) {
    const std::lock_guard guard(m_lock);
    return std::exchange(from, {});
  }

  std::mutex m_lock;  // guards all below
  std::vector<Resend> m_resends;
  std::vector<Request> m_requests;
  std::vector<SentNak> m_naks;
  std::vector<uint32_t> m_notices;
};

/// An engine that only answers whether a packet or frame is still wanted: `wanted` decides, and every question is
/// kept.
class FakeArrivalEngine final : public protocol::audiosdk::IAudioEngine {
 public:
  struct Question {
    bool frame = false;
    uint32_t uid = 0, seq = 0;
    bool operator==(const Question&) const = default;
  };

  std::function<bool(const Question&)> wanted = [](const Question&) { return true; };
  std::vector<Question> questions;

  int checkPacket(uint32_t uid, uint32_t seq) override { return ask({false, uid, seq}); }
  int checkFrame(uint32_t uid, uint32_t frameSeq) override { return ask({true, uid, frameSeq}); }

  int addVoiceFrame(uint32_t /*uid*/, uint32_t /*pid*/, uint32_t /*frameSeq*/, std::string_view /*frame*/,
                    uint32_t /*time*/, uint8_t /*firstByte*/, uint32_t /*codecType*/, uint8_t /*flagged*/) override {
    return 0;
  }
  int addVoicePacket(uint32_t /*uid*/, uint32_t /*pid*/, uint32_t /*seq*/, std::string_view /*payload*/,
                     uint32_t /*codecType*/, uint32_t /*time*/) override {
    return 0;
  }
  void onUserStopped(uint32_t /*uid*/) override {}
  void setPacketNotifyer(protocol::session::IPacketNotifyer* /*notifyer*/) override {}
  void setVoicePullNotifyer(protocol::session::IVoicePullNotifyer* /*notifyer*/) override {}
  uint32_t getCurJitterTime(uint32_t /*uid*/) override { return 0; }
  void setJitterLength(int32_t /*lengthMs*/) override {}
  void getOwnUserInfo(protocol::session::UserInfoBlock& /*info*/) override {}
  void getUserInfo(uint32_t /*uid*/, protocol::session::UserInfoBlock& /*info*/) override {}
  void setLowBitRateLevel(uint32_t /*level*/) override {}

 private:
  int ask(const Question& question) {
    questions.push_back(question);
    return wanted(question) ? 1 : 0;
  }
};

inline protocol::session::PMultiResendParams multiParams(bool enable, uint32_t jitterBufferLen = 0,
                                                         uint32_t minResendInterval = 0,
                                                         uint32_t minNoDataInterval = 0) {
  protocol::session::PMultiResendParams params;
  params.enable = enable;
  params.jitterBufferLen = jitterBufferLen;
  params.minResendInterval = minResendInterval;
  params.minNoDataInterval = minNoDataInterval;
  return params;
}

/// The segments of one speaker's entry, as pairs.
inline std::vector<std::pair<uint32_t, uint32_t>> segmentsOf(const protocol::session::PVoiceNakPerUser& entry) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const auto& segment : entry.segments) out.emplace_back(segment.first, segment.last);
  return out;
}

}  // namespace resendtest
