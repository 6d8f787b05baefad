// A voice call on this machine, in real time: speakers and a listener, each a client with its own channel, task
// thread and engine, and two media proxies on loopback sockets that the system gives ports to. The proxies tell the
// channels how to carry voice; the speakers talk, the listener plays, and the figures go to stdout.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "audiosdk/IVoxtra.h"
#include "audiosdk/IVoxtraMgr.h"
#include "audiosdk/SessionEvent.h"
#include "audiosdk/Voxtra.h"
#include "examples/call/Options.h"
#include "platform/os/Network.h"
#include "platform/qvbase/Log.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "rig/Call.h"
#include "rig/Engine.h"
#include "rig/FrontServer.h"
#include "rig/Host.h"

namespace {

namespace ps = protocol::session;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using call::Options;

constexpr milliseconds kFrame{call::kFrameMs};
/// A codec whose frames carry a two-byte length, four to a packet, 40 bytes each.
constexpr uint32_t kCodec = 2, kFrameSize = 40;
/// The speaker waits this long after the last frame before it says it has stopped.
constexpr milliseconds kTailBeforeStop{500};
/// After the stop, the listener plays until nothing more comes for this long.
constexpr milliseconds kPlayoutQuiet{600};
constexpr milliseconds kJoinLimit{10000};
constexpr uint32_t kPid = 77;
constexpr uint32_t kListenerSid = 620000, kListenerUid = 92000;

/// What the proxies say to every channel once it has logged in: the packing, parity both ways, batched resends with
/// their intervals, and how many frames a buffer gathers before it plays.
rig::ChannelSettings channelSettings(rig::Strategy mode) {
  return {.strategy = mode,
          .framesPerPacket = 4,
          .parityRows = 2,
          .parityCols = 2,
          .multiResend = true,
          .prefetchCount = 3};
}

/// The module's log on stderr, stamped with the milliseconds since the call began.
class StderrLog final : public ILogSink {
 public:
  bool isEnabled(uint16_t /*level*/) override { return true; }
  void write(const LogLine& line) override {
    std::string text;
    for (const char16_t unit : line.text) text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    const auto ms = std::chrono::duration_cast<milliseconds>(Clock::now() - m_start).count();
    std::fprintf(stderr, "%7lld %s %s\n", static_cast<long long>(ms), line.function, text.c_str());
  }

 private:
  Clock::time_point m_start = Clock::now();
};

/// One user's client: the host's task thread, packet pool and session host, a channel from the module, and an
/// engine. Built on the main thread; `release` gives the channel back before the host's parts go.
struct Client {
  Client(uint32_t sid, uint32_t uid) : channel(getVoxtra(sid)->getVoxtra(sid)), engine(*channel, uid) {
    host.user().setUid(uid);
    host.user().setSid(sid);
    host.user().setPid(kPid);
    host.fillDatabases();
    channel->setAudioEngine(&engine);
    channel->initVoxtra(&host);
  }
  ~Client() {
    release();
    // What the module left queued goes while the pool that its packets come from is still there.
    tasks.clear();
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void join() {
    ps::SessionEventJoined joined;
    joined.sid = host.user().getSid();
    joined.uid = host.user().getUid();
    joined.pid = kPid;
    joined.cookie = "cookie";
    channel->onSessionEvent(&joined);
  }
  void release() {
    if (channel == nullptr) return;
    channel->setAudioEngine(nullptr);
    releaseVoxtra(host.user().getSid());
    channel = nullptr;
    host.closeDatabases();
  }

  ProtoTaskThread tasks;
  ProtoPacketPool pool;
  rig::Host host{tasks, pool};
  protocol::audiosdk::IVoxtra* channel = nullptr;
  rig::Engine engine;
};

/// When each frame was spoken, reached the listener and was played: the times behind the figures.
class Timeline final : public rig::IFrameWatch {
 public:
  void onSpoken(uint32_t speaker, uint32_t frame) override {
    const std::lock_guard guard(m_lock);
    m_spoken[{speaker, frame}] = Clock::now();
  }
  void onArrived(uint32_t speaker, uint32_t frame, uint32_t packetTime) override {
    const std::lock_guard guard(m_lock);
    // The frames of one packet come together and share its stamp; a copy that comes again changes nothing.
    auto [packet, first] = m_packets.try_emplace({speaker, packetTime}, Arrival{Clock::now(), frame});
    if (!first) packet->second.lastFrame = std::max(packet->second.lastFrame, frame);
  }
  void onPlayed(uint32_t speaker, uint32_t frame, bool good) override {
    if (!good) return;
    const std::lock_guard guard(m_lock);
    const auto spoken = m_spoken.find({speaker, frame});
    if (spoken != m_spoken.end() && m_played.insert({speaker, frame}).second) {
      m_playoutMs.push_back(msBetween(spoken->second, Clock::now()));
    }
    m_lastPlayed = Clock::now();
  }

  /// From the frame that completed a packet to the packet's arrival at the listener's engine.
  std::vector<double> transitMs() const {
    const std::lock_guard guard(m_lock);
    std::vector<double> transit;
    for (const auto& [key, arrival] : m_packets) {
      const auto spoken = m_spoken.find({key.first, arrival.lastFrame});
      if (spoken != m_spoken.end()) transit.push_back(msBetween(spoken->second, arrival.at));
    }
    return transit;
  }
  /// The frames played intact and in order, each once however often it came.
  uint32_t goodFrames() const {
    const std::lock_guard guard(m_lock);
    return static_cast<uint32_t>(m_played.size());
  }
  std::vector<double> playoutMs() const {
    const std::lock_guard guard(m_lock);
    return m_playoutMs;
  }
  Clock::time_point lastPlayed() const {
    const std::lock_guard guard(m_lock);
    return m_lastPlayed;
  }

 private:
  struct Arrival {
    Clock::time_point at;
    uint32_t lastFrame = 0;
  };
  static double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  }

  // Guards everything below: the speakers' thread, the delivering threads and the playout all write.
  mutable std::mutex m_lock;
  std::map<std::pair<uint32_t, uint32_t>, Clock::time_point> m_spoken;
  std::map<std::pair<uint32_t, uint32_t>, Arrival> m_packets;
  std::set<std::pair<uint32_t, uint32_t>> m_played;
  std::vector<double> m_playoutMs;
  Clock::time_point m_lastPlayed = Clock::now();
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

/// Two proxies on one hub, at two loopback addresses, on ports of the system's choosing.
struct Proxies {
  explicit Proxies(rig::Strategy mode) {
    const rig::ChannelSettings settings = channelSettings(mode);
    hub.setParity(settings.parityRows, settings.parityCols);
    for (const uint32_t ip : {os::ipv4(127, 0, 0, 1), os::ipv4(127, 0, 0, 2)}) {
      all.push_back(rig::startProxy(os::network(), hub, os::Endpoint{ip, 0}, os::Endpoint{ip, 0}, settings));
      list.push_back(rig::listing(*all.back()));
    }
  }
  /// How many users are logged in as master, over TCP and, unless `tcpOnly`, over UDP.
  uint32_t masters(bool tcpOnly) {
    uint32_t count = 0;
    for (const auto& proxy : all) {
      proxy->forEachClient([&](rig::ProxyClient& client) {
        if (client.master && client.tcpLoggedIn && (tcpOnly || client.udpLoggedIn)) ++count;
      });
    }
    return count;
  }
  /// The proxy that most users have as their master.
  rig::MediaProxy& master() {
    rig::MediaProxy* chosen = all.front().get();
    uint32_t most = 0;
    for (const auto& proxy : all) {
      uint32_t count = 0;
      proxy->forEachClient([&](rig::ProxyClient& client) { count += client.master && client.tcpLoggedIn ? 1 : 0; });
      if (count > most) std::tie(chosen, most) = std::tuple(proxy.get(), count);
    }
    return *chosen;
  }

  rig::ProxyHub hub;  // first, so that it outlives the proxies
  std::vector<std::unique_ptr<rig::MediaProxy>> all;
  std::vector<ps::IpInfo> list;
};

class Progress {
 public:
  void show(uint32_t second, uint32_t seconds, uint32_t sent, uint32_t played) const {
    std::fprintf(stderr, "%scall: %u/%u s, %u frames sent, %u played%s", m_tty ? "\r" : "", second, seconds, sent,
                 played, m_tty ? "" : "\n");
  }
  void done() const {
    if (m_tty) std::fputc('\n', stderr);
  }

 private:
  bool m_tty = isatty(STDERR_FILENO) != 0;
};

int runCall(const Options& options) {
  StderrLog log;
  if (options.verbose) SetLogSink(&log);

  Proxies proxies(options.mode);
  for (const auto& proxy : proxies.all) proxy->faults().dropUdp = options.blockUdp;
  rig::FrontServer front;
  front.setProxies(proxies.list);

  Timeline timeline;
  std::vector<std::unique_ptr<Client>> clients;
  clients.push_back(std::make_unique<Client>(kListenerSid, kListenerUid));
  for (uint32_t i = 1; i <= options.speakers; ++i)
    clients.push_back(std::make_unique<Client>(kListenerSid + i, kListenerUid + i));
  Client& listener = *clients.front();
  for (const auto& client : clients) {
    client->engine.setWatch(&timeline);
    front.serve(client->host, client->tasks, client->pool, *client->channel);
    client->join();
    front.offer(*client->channel);
  }

  // Every user has a master link before anyone talks; the loss starts once they have.
  const auto joinedBy = Clock::now() + kJoinLimit;
  const auto users = static_cast<uint32_t>(clients.size());
  while (proxies.masters(options.blockUdp) < users && Clock::now() < joinedBy) std::this_thread::sleep_for(kFrame);
  if (proxies.masters(options.blockUdp) < users) {
    std::fprintf(stderr, "call: the users did not log in to their proxies within %lld ms\n",
                 static_cast<long long>(kJoinLimit.count()));
    return 2;
  }
  std::this_thread::sleep_for(milliseconds(500));  // the proxies' settings reach the channels
  for (uint32_t i = 0; i < proxies.all.size(); ++i) {
    proxies.all[i]->setUdpLoss(options.lossPercent / 100, options.seed + i);
  }

  const uint32_t frames = call::talkFrames(options.seconds);
  const uint32_t killAt =
      options.killMasterAt ? static_cast<uint32_t>(*options.killMasterAt * call::kFramesPerSecond) : UINT32_MAX;
  std::optional<std::string> killed;
  const auto played = [&] {
    uint32_t sum = 0;
    for (uint32_t i = 1; i <= options.speakers; ++i) sum += listener.engine.playout(kListenerUid + i).played;
    return sum;
  };

  Progress progress;
  const auto tailTicks = static_cast<uint32_t>(kTailBeforeStop / kFrame);
  auto next = Clock::now();
  for (uint32_t tick = 0;; ++tick) {
    if (tick < frames) {
      for (size_t i = 1; i < clients.size(); ++i) clients[i]->engine.speak(kCodec, kFrameSize);
    } else if (tick == frames + tailTicks) {
      for (size_t i = 1; i < clients.size(); ++i) clients[i]->channel->stopVoice(true);
    } else if (tick > frames + tailTicks && Clock::now() - timeline.lastPlayed() > kPlayoutQuiet) {
      break;
    }
    if (tick == killAt) {
      rig::MediaProxy& master = proxies.master();
      killed = call::killedLine(master.tcpEndpoint().ip, static_cast<double>(tick) / call::kFramesPerSecond);
      master.kill();
    }
    listener.engine.play();
    if (tick % call::kFramesPerSecond == 0) {
      progress.show(tick / call::kFramesPerSecond, options.seconds, std::min(tick, frames) * options.speakers,
                    played());
    }
    next += kFrame;
    std::this_thread::sleep_until(next);
  }
  progress.done();

  rig::SpeakerPlayout heard;
  for (uint32_t i = 1; i <= options.speakers; ++i) {
    const rig::SpeakerPlayout one = listener.engine.playout(kListenerUid + i);
    heard.played += one.played;
    heard.corrupt += one.corrupt;
    heard.outOfOrder += one.outOfOrder;
  }
  for (const auto& client : clients) {
    front.forget(*client->channel);
    client->release();
  }
  const uint32_t sent = frames * options.speakers;
  const uint32_t good = timeline.goodFrames();
  std::printf("mode: %s\n", options.mode == rig::Strategy::kTraditional  ? "traditional"
                            : options.mode == rig::Strategy::kContinuous ? "continuous"
                                                                         : "interleave");
  std::printf("speakers: %u\n", options.speakers);
  if (killed) std::printf("%s\n", killed->c_str());
  std::printf("frames_sent: %u\n", sent);
  std::printf("frames_played: %u\n", heard.played);
  std::printf("frames_corrupt: %u\n", heard.corrupt);
  std::printf("frames_out_of_order: %u\n", heard.outOfOrder);
  std::printf("played_percent: %.2f\n", 100.0 * good / sent);
  std::printf("fec_recovered: %u\n", listener.host.parityRebuilt());
  std::printf("resend_requests: %llu\n", static_cast<unsigned long long>(proxies.hub.resendRequests()));
  std::printf("transit_ms_p50: %.3f\n", median(timeline.transitMs()));
  std::printf("playout_delay_ms_p50: %.1f\n", median(timeline.playoutMs()));
  if (options.verbose) SetLogSink(nullptr);
  const std::optional<std::string> failed = call::failure(heard.played, heard.corrupt);
  if (failed) std::fprintf(stderr, "%s\n", failed->c_str());
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) try {
  const std::variant<Options, int> parsed = call::parseOptions(argc, argv, std::cout, std::cerr);
  if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
  return runCall(std::get<Options>(parsed));
} catch (const std::exception& error) {
  std::fprintf(stderr, "call: %s\n", error.what());
  return 2;
} catch (...) {
  std::fprintf(stderr, "call: stopped by an error of unknown kind\n");
  return 2;
}
