/*
 * Sets up a whole call in memory and steers its datagrams so that one side can be measured at a
 * time. The constructor starts the proxies, admits both clients and finds the listener's address.
 * After that a rule on the network either drops and counts what the speaker sends, or holds back
 * what is bound for the listener as groups to replay later. Time moves only through the manual
 * clock, so frames spoken and groups replayed advance it themselves.
 */
#include "bench/LiveCall.h"

#include <iterator>
#include <stdexcept>
#include <utility>

#include "audiosdk/IVoxtra.h"
#include "platform/tamrin/Framing.h"
#include "protocol/Session.h"
#include "protocol/Voice.h"
#include "rig/Engine.h"

namespace bench {

namespace ps = protocol::session;

namespace {

constexpr uint32_t kSpeakerSid = 620001, kListenerSid = 620002;
constexpr const char* kCookie = "cookie";
// Four frames to a packet, continuous framing, 2 x 2 parity up and down.
constexpr rig::ChannelSettings kSettings{.strategy = rig::Strategy::kContinuous,
                                         .framesPerPacket = LiveCall::kFramesPerPacket,
                                         .parityRows = 2,
                                         .parityCols = 2};

// Down-link voice, in either of its forms.
bool isDownVoice(std::string_view bytes) {
  const framing::HeadInfo head = framing::readHead(bytes);
  // An audio head carries its kind in the third byte; any other datagram is told apart by its
  // signal URI.
  if (head.head == framing::Head::kAudio) return static_cast<uint8_t>(bytes[2]) == framing::kAudioUriDown;
  const uint32_t uri = framing::signalUri(bytes);
  return uri == ps::PChatVoice::kUriDown || uri == ps::PChatQualityVoiceRes::kUri ||
         uri == ps::PChatQualityVoiceExRes::kUri;
}

bool isParity(std::string_view bytes) { return framing::signalUri(bytes) == ps::PVoiceFecData::kUri; }

}  // namespace

int SinkEngine::addVoiceFrame(uint32_t /*uid*/, uint32_t /*pid*/, uint32_t frameSeq, std::string_view /*frame*/,
                              uint32_t /*time*/, uint8_t /*firstByte*/, uint32_t /*codecType*/, uint8_t /*flagged*/) {
  // This total only grows, while callers drain m_unplayed, so a case counts its frames as the
  // difference between two readings.
  ++m_framesTaken;
  m_unplayed.push_back(frameSeq);
  return 1;
}

int SinkEngine::addVoicePacket(uint32_t /*uid*/, uint32_t /*pid*/, uint32_t /*seq*/, std::string_view /*payload*/,
                               uint32_t /*codecType*/, uint32_t /*time*/) {
  return 0;
}

Client::Client(uint32_t sid, uint32_t uid, uint32_t pid) : CallClient({.sid = sid, .uid = uid, .pid = pid}) {
  // A host that only carries, as a real one is: the rig's record of every request and event is no work of the channel.
  host.setKeepNotes(false);
  // The engine is a member and is built after the CallClient base, so it is complete only once
  // this body runs.
  attach(&engine);
}

LiveCall::LiveCall() : m_frame(rig::frameBytes(kSpeakerUid, 1, kFrameSize)) {
  call.startProxies(kSettings, {std::begin(rig::Call::kProxyIps), std::end(rig::Call::kProxyIps)});
  m_speaker = std::make_unique<Client>(kSpeakerSid, kSpeakerUid, rig::Call::kPid);
  m_listener = std::make_unique<Client>(kListenerSid, kListenerUid, rig::Call::kPid);
  for (Client* client : {m_speaker.get(), m_listener.get()}) call.admit(*client, kCookie);
  // The listener has to reach a proxy within this time, because listenerEndpoint() searches the
  // proxies' arrivals and throws when it finds none over UDP.
  clock.advance(rig::Call::kJoinMs);
  m_listenerEndpoint = listenerEndpoint();
}

LiveCall::~LiveCall() {
  // The rules capture this and write to members declared after `call`, which are destroyed before
  // it, so no rule may stay on the network.
  call.network.setDatagramRule(nullptr);
  for (Client* client : {m_speaker.get(), m_listener.get()}) call.dismiss(*client);
  m_speaker.reset();
  m_listener.reset();
}

// The bytes are the same each time and only the number rises, continuing from one captured batch
// to the next.
void LiveCall::speak() { m_speaker->channel->sendVoice(m_nextFrame++, m_frame, kCodec, 0, 0, 0); }

void LiveCall::swallowSpeakerDatagrams() {
  call.network.setDatagramRule(
      [this](os::Endpoint from, os::Endpoint /*to*/, std::string_view bytes) -> std::optional<uint32_t> {
        // Everything from the client side that is not the listener is the speaker's.
        if (from.ip == rig::Call::kProxyIps[0] || from.ip == rig::Call::kProxyIps[1] ||
            from.port == m_listenerEndpoint.port)
          return 0;
        ++m_swallowed;
        m_swallowedBytes += bytes.size();
        return std::nullopt;
      });
}

void LiveCall::capturePackets(uint32_t packets) {
  call.network.setDatagramRule(
      [this](os::Endpoint from, os::Endpoint to, std::string_view bytes) -> std::optional<uint32_t> {
        if (to != m_listenerEndpoint) return 0;
        // Only voice opens a group, and parity joins the latest one. Parity that comes before any
        // voice has no group to join, so it goes on to the listener like all other traffic.
        if (isDownVoice(bytes)) {
          m_groups.emplace_back();
        } else if (!isParity(bytes) || m_groups.empty()) {
          return 0;
        }
        m_groups.back().datagrams.emplace_back(from, std::string(bytes));
        return std::nullopt;
      });
  // For 512 packets this speaks 2048 frames and moves the clock 40960 ms, 20 ms after each frame,
  // so that the channels and proxies do their work between frames.
  for (uint32_t i = 0; i < packets * kFramesPerPacket; ++i) {
    speak();
    clock.advance(kFrameMs);
  }
  call.network.setDatagramRule(nullptr);
}

bool LiveCall::replayNextGroup() {
  if (m_nextGroup == m_groups.size()) return false;
  // Replayed groups stay in the deque and only the index moves; forgetReplayed() frees them.
  for (const auto& [from, bytes] : m_groups[m_nextGroup].datagrams)
    call.network.deliver(from, m_listenerEndpoint, bytes);
  ++m_nextGroup;
  // One packet's worth of time: 4 frames of 20 ms, 80 ms.
  clock.advance(kFramesPerPacket * kFrameMs);
  return true;
}

void LiveCall::forgetReplayed() {
  m_groups.erase(m_groups.begin(), m_groups.begin() + static_cast<std::ptrdiff_t>(m_nextGroup));
  // The erase shifts the remaining groups to the front, so the index must go back to 0. Left at
  // 512 with an empty deque, groupsLeft() would wrap round to a huge number.
  m_nextGroup = 0;
}

os::Endpoint LiveCall::listenerEndpoint() const {
  for (const auto& proxy : call.proxies) {
    for (const rig::ProxyArrival& arrival : proxy->received()) {
      if (arrival.overUdp && arrival.uid == kListenerUid) return {os::ipv4(127, 0, 0, 1), arrival.clientPort};
    }
  }
  throw std::runtime_error("the listener has not spoken to a proxy over UDP");
}

}  // namespace bench
