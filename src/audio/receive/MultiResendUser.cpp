/*
 * Keeps one speaker's missed packets in a bounded list, oldest first, and turns them into runs to
 * ask for again. Gaps go in at the back; late arrivals and packets that the engine no longer wants
 * come out. A round reports just what the previous round's mark already covered, so a fresh gap
 * waits one round in case its packets are merely late.
 */
#include "audio/receive/MultiResendUser.h"

#include <algorithm>

#include "audio/receive/ResendSeq.h"
#include "audiosdk/IAudioEngine.h"

MultiResendUser::MultiResendUser(uint32_t seq, uint32_t now, bool splitIntoFrames)
    : lastSeq(seq), lastTime(now), quality(splitIntoFrames) {
  pending.reserve(kMaxPending);
}

void MultiResendUser::addMissing(uint32_t first, uint32_t count, uint32_t frameSeq) {
  count = std::min<uint32_t>(count, kMaxPending);
  // With 95 pending and 10 new, the overflow is 5, so the five oldest go and the list ends at
  // exactly 100.
  const size_t overflow = pending.size() + count > kMaxPending ? pending.size() + count - kMaxPending : 0;
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(overflow));
  // Counted, not compared, so that no end can wrap past the other.
  for (uint32_t i = 0; i < count; ++i) pending.push_back({first + i * resendseq::kStep, frameSeq});
}

void MultiResendUser::arrived(uint32_t seq) {
  const auto it = std::ranges::find(pending, seq, &Pending::seq);
  if (it != pending.end()) pending.erase(it);
}

void MultiResendUser::dropUnwanted(protocol::audiosdk::IAudioEngine& engine, uint32_t uid) {
  const auto wanted = std::ranges::find_if(pending, [&](const Pending& item) {
    return (quality ? engine.checkFrame(uid, item.frameSeq) : engine.checkPacket(uid, item.seq)) != 0;
  });
  pending.erase(pending.begin(), wanted);
}

std::vector<protocol::session::SeqSegment> MultiResendUser::takeRoundSegments() {
  std::vector<protocol::session::SeqSegment> segments;
  uint32_t prev = 0;
  for (const Pending& item : pending) {
    if (item.seq > roundMark) continue;
    // The first item always opens a segment, also when it is 2.
    if (!segments.empty() && item.seq == prev + resendseq::kStep) {
      segments.back().last = item.seq;
    } else {
      segments.push_back(protocol::session::SeqSegment::of(item.seq, item.seq));
    }
    prev = item.seq;
  }
  // With 10, 12 and 16 pending and the mark at 12, this round gives the single run 10 to 12; 16
  // waits for the next.
  if (!pending.empty()) roundMark = pending.back().seq;
  return segments;
}
