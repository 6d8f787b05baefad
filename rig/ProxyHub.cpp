/*
 * Fans packets out to the listeners of all proxies and remembers enough of each speaker's voice to
 * drop copies, acknowledge, resend and repair. Voice enters through relayVoice, which compares it
 * with the kept packets, stores it, moves the acknowledged run on, sends it and then feeds the
 * parity queue; sackOf and the resend calls read what that left behind. Public operations take the
 * one mutex and the methods ending in Locked expect it held, since a std::mutex must not be locked
 * twice by one thread. Up-link repair relays nothing itself: the caller brings rebuilt packets
 * back through relayVoice.
 */
#include "rig/ProxyHub.h"

#include <utility>

#include "platform/os/Clock.h"
#include "platform/tamrin/ProtoHelper.h"
#include "protocol/Voice.h"
#include "rig/MediaProxy.h"

namespace rig {

namespace {

using protocol::session::PVoiceFecData;
using protocol::session::SeqSegment;

/// A resent copy carries the odd number after its packet's; both stand for the same packet.
constexpr uint32_t keyOf(uint32_t seq) { return seq & ~uint32_t{1}; }

/// Whether `a` comes after `b`, across the wrap of the numbers.
constexpr bool after(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

/// Only a link logged in as master receives voice; a slave link merely keeps the proxy in reserve.
bool hearsVoice(const ProxyClient& client) { return client.master && client.loggedIn(); }

/// The links of one session: a speaker hears nothing of its own, while another channel of its process may.
bool sameSession(const ProxyClient& a, const ProxyClient& b) { return a.uid == b.uid && a.sid == b.sid; }

/// What a parity covers of a packet: its URI, then its record.
std::string coveredBytes(uint32_t uri, std::string_view body) {
  // The URI goes low byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01.
  // Down-link parity and up-link repair both work on these bytes, so a change here alters both.
  std::string bytes;
  bytes.reserve(sizeof uri + body.size());
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(uri >> shift & 0xFF));
  bytes.append(body);
  return bytes;
}

// Turns views into strings that own their bytes, so that the result can be used after the hub's
// lock is released and the repair cache has moved on.
std::vector<std::string> copied(std::span<const std::string_view> packets) { return {packets.begin(), packets.end()}; }

}  // namespace

ProxyHub::ProxyHub() = default;
ProxyHub::~ProxyHub() = default;

void ProxyHub::attach(ProxyClient& client) {
  std::lock_guard lock(m_mutex);
  m_clients.insert(&client);
}

void ProxyHub::detach(ProxyClient& client) {
  std::lock_guard lock(m_mutex);
  // The set holds bare pointers, so a client must be detached before it is destroyed, or the next
  // relay would follow a dangling one.
  m_clients.erase(&client);
}

void ProxyHub::setParity(uint16_t rows, uint16_t cols) {
  std::lock_guard lock(m_mutex);
  m_parity = {rows, cols};
  // Known speakers take the new geometry here; those heard later get it from m_parity in
  // speakerLocked.
  for (auto& [uid, speaker] : m_speakers) speaker.parity.setGeometry(rows, cols);
}

void ProxyHub::relay(const ProxyClient& from, std::string_view packet) {
  std::lock_guard lock(m_mutex);
  relayLocked(from, packet);
}

void ProxyHub::relayLocked(const ProxyClient& from, std::string_view packet) {
  for (ProxyClient* client : m_clients) {
    if (client->pid == from.pid && hearsVoice(*client) && !sameSession(*client, from)) client->send(packet);
  }
}

ProxyHub::Speaker& ProxyHub::speakerLocked(uint32_t uid) {
  auto [it, added] = m_speakers.try_emplace(uid);
  if (added) it->second.parity.setGeometry(m_parity.rows, m_parity.cols);
  return it->second;
}

bool ProxyHub::relayVoice(const ProxyClient& from, const Voice& voice) {
  std::lock_guard lock(m_mutex);
  Speaker& speaker = speakerLocked(voice.uid);
  const uint32_t key = keyOf(voice.seq);
  // Numbers 100 and 101 both give key 100, so whichever comes second, over either proxy, ends
  // here. Only kept packets are searched: a number that has left the window counts as new.
  for (const Kept& kept : speaker.kept) {
    if (kept.key == key) return false;
  }

  Kept kept{key, from.pid, {}};
  // The same queue serves resends and the duplicate check, so the oldest packet leaves both at
  // once.
  if (speaker.kept.size() == kKeptPackets) {
    kept.packet = std::move(speaker.kept.front().packet);  // keeps its capacity
    speaker.kept.pop_front();
  }
  // The view belongs to the caller and may end with the call, hence the copy.
  kept.packet.assign(voice.packet);
  speaker.kept.push_back(std::move(kept));

  // A run restarts when the speaker's numbers fall far behind it, as when the speaker joins anew.
  constexpr uint32_t kRestartDistance = 2 * kKeptPackets;
  // The signed test comes first, so the unsigned difference is a true distance back. With the run
  // at 1000, key 600 lies 400 behind, more than 256, and restarts it; key 800 lies 200 behind and
  // leaves the run alone, though it is still kept and relayed.
  if (speaker.heard && after(speaker.acked, key) && speaker.acked - key > kRestartDistance) speaker.heard = false;
  if (!speaker.heard) {
    speaker.heard = true;
    speaker.acked = key;
    speaker.later.clear();
  } else if (after(key, speaker.acked)) {
    // Keys step by two. With the run at 10 and 14 and 16 waiting, the arrival of 12 carries the
    // run to 16 and empties the set. If 12 never comes, the 129th waiting key makes the run jump
    // the gap.
    speaker.later.insert(key);
    // A gap that the proxy never fills is given up once the packets beyond it outnumber those it keeps.
    while (!speaker.later.empty() &&
           (*speaker.later.begin() == speaker.acked + 2 || speaker.later.size() > kKeptPackets)) {
      speaker.acked = *speaker.later.begin();
      speaker.later.erase(speaker.later.begin());
    }
  }

  relayLocked(from, voice.packet);
  if (voice.uri != 0) relayParityLocked(from, voice, speaker);
  return true;
}

void ProxyHub::relayParityLocked(const ProxyClient& from, const Voice& voice, Speaker& speaker) {
  if (!speaker.parity.active()) return;
  // A packet may complete a row, a column, both or neither; an empty parity means that side is not
  // complete, and `send` skips it.
  const FecParityOutput out = speaker.parity.add(voice.seq, coveredBytes(voice.uri, voice.body));
  const auto send = [&](PVoiceFecData::Kind kind, uint32_t tag, std::string_view parity) {
    if (parity.empty()) return;
    PVoiceFecData datum;
    datum.kind = kind;
    datum.rows = m_parity.rows;
    datum.cols = m_parity.cols;
    datum.tag = tag;
    datum.uid = voice.uid;
    datum.pid = from.pid;
    // Borrowed from `out`, which outlives both sends; the record is turned into a string before it
    // is relayed.
    datum.parity = protocol::session::VoiceBytes::borrow(parity);
    relayLocked(from, ProtoHelper::ProtoToString(PVoiceFecData::kUri, datum));
  };
  send(PVoiceFecData::Kind::kRow, out.rowTag, out.rowParity);
  send(PVoiceFecData::Kind::kColumn, out.colTag, out.colParity);
}

std::optional<protocol::session::PVoiceSAck> ProxyHub::sackOf(uint32_t uid) {
  std::lock_guard lock(m_mutex);
  const auto it = m_speakers.find(uid);
  if (it == m_speakers.end() || !it->second.heard) return std::nullopt;
  protocol::session::PVoiceSAck sack;
  sack.seq = it->second.acked;
  for (const uint32_t key : it->second.later) {
    // With 14, 16 and 20 waiting, the segments become 14 to 16 and 20 to 20: a key two above the
    // last extends its segment, any other opens a new one.
    if (!sack.segments.empty() && sack.segments.back().last + 2 == key) {
      sack.segments.back().last = key;
    } else {
      SeqSegment& segment = sack.segments.emplace_back();
      segment.first = segment.last = key;
    }
  }
  return sack;
}

std::vector<std::string> ProxyHub::repairWithParity(const PVoiceFecData& datum) {
  std::lock_guard lock(m_mutex);
  return copied(m_upRepair.onFecData(datum, os::nowMs()).rebuilt);
}

std::vector<std::string> ProxyHub::repairWithPacket(uint32_t uid, uint32_t seq, uint32_t uri, std::string_view body) {
  const std::string covered = coveredBytes(uri, body);
  std::lock_guard lock(m_mutex);
  return copied(m_upRepair.onData(uid, seq, covered));
}

template <class Chosen>
size_t ProxyHub::resendLocked(ProxyClient& to, uint32_t uid, Chosen&& chosen) {
  // Counted before the lookup, so an ask about an unknown speaker counts although nothing is sent.
  ++m_resendRequests;
  const auto it = m_speakers.find(uid);
  if (it == m_speakers.end()) return 0;
  size_t sent = 0;
  for (const Kept& kept : it->second.kept) {
    // Only to a listener of the sub-channel where the packet was spoken.
    if (kept.pid != to.pid || !chosen(kept.key)) continue;
    to.send(kept.packet);
    ++sent;
  }
  return sent;
}

size_t ProxyHub::resend(ProxyClient& to, uint32_t uid, uint32_t seq) {
  std::lock_guard lock(m_mutex);
  return resendLocked(to, uid, [key = keyOf(seq)](uint32_t kept) { return kept == key; });
}

size_t ProxyHub::resend(ProxyClient& to, uint32_t uid, const SeqSegment& segment) {
  std::lock_guard lock(m_mutex);
  // One unsigned comparison tests both ends, also across the wrap: for 10 to 14, key 12 gives 2 <=
  // 4 and matches, while key 8 wraps to a huge number and does not.
  return resendLocked(to, uid, [&](uint32_t kept) { return kept - segment.first <= segment.last - segment.first; });
}

size_t ProxyHub::resendAfter(ProxyClient& to, uint32_t uid, uint32_t lastSeq) {
  std::lock_guard lock(m_mutex);
  return resendLocked(to, uid, [&](uint32_t kept) { return after(kept, lastSeq); });
}

uint64_t ProxyHub::resendRequests() {
  std::lock_guard lock(m_mutex);
  return m_resendRequests;
}

bool ProxyHub::sendToSpeaker(uint32_t uid, uint32_t pid, std::string_view packet) {
  std::lock_guard lock(m_mutex);
  for (ProxyClient* client : m_clients) {
    // Unlike relaying, this accepts a slave link too, and stops at the first match so that the
    // speaker is asked once.
    if (client->uid == uid && client->pid == pid && client->loggedIn()) {
      client->send(packet);
      return true;
    }
  }
  return false;
}

}  // namespace rig
