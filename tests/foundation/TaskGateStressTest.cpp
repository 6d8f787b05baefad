#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/TaskGate.h"
#include "foundation/Tasks.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "support/Probe.h"
#include "tests/support/Latch.h"

namespace {

using test::Tracked;

/// What a channel's tasks touch. It is guarded by the gate alone: tasks never overlap, and the close holds the gate.
struct Channel {
  std::atomic<bool> closed{false};
  std::atomic<int> lateRuns{0};
  int runs = 0;  // Deliberately plain: a race on it is what the sanitizer looks for.

  void work() {
    if (closed) ++lateRuns;
    ++runs;
  }
};

struct Work : Tracked {
  Channel* channel = nullptr;
};

class ChannelJob {
 public:
  explicit ChannelJob(Channel& channel) : m_channel(channel) {}
  // A member, since the gate posts calls to members of their target.
  void once(const Work& work) { work.channel->work(); }  // NOLINT(readability-convert-member-functions-to-static)
  void tick() { m_channel.work(); }

 private:
  Channel& m_channel;
};

/// A periodic task of the host's own, to see time pass on the host's thread.
class Beat final : public IProtoTask {
 public:
  explicit Beat(std::function<void()> work) : m_work(std::move(work)) {}
  void run() override { m_work(); }
  void setFlag(bool /*flag*/) override {}
  bool getFlag() const override { return false; }

 private:
  std::function<void()> m_work;
};

// Posters keep posting one-shots and re-arming and removing timers while the host's thread runs them; then the channel
// closes and is destroyed with posts still arriving. Nothing may run after the close, and every task must be freed.
// The host's thread is the platform's own on the system's clock, so that the timers fall due while all this goes on.
TEST(TaskGateStressTest, ClosedAndDestroyedWhilePostedToAndRunning) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ProtoTaskThread host;
    auto gate = std::make_unique<TaskGate>(host);
    Channel channel;
    ChannelJob job(channel);
    std::atomic<bool> stopPosting{false};

    std::vector<std::thread> posters;
    posters.reserve(3);
    for (int p = 0; p < 3; ++p) {
      posters.emplace_back([&, p] {
        auto timer = std::make_unique<AudioTimerTask<ChannelJob>>(*gate, false, &job, &ChannelJob::tick);
        for (int i = 0; !stopPosting || i < 50; ++i) {
          Work work;
          work.channel = &channel;
          postCall(*gate, &job, &ChannelJob::once, work);
          if (i % 7 == p) timer->post(1 + p);
          if (i % 11 == p) timer->remove();
          if (i % 13 == p) timer = std::make_unique<AudioTimerTask<ChannelJob>>(*gate, false, &job, &ChannelJob::tick);
          std::this_thread::yield();
        }
        timer.reset();  // Removes itself while the gate still stands.
      });
    }

    while (channel.lateRuns == 0 && [&] {
      const TaskGate::Pass pass = gate->enter();
      return channel.runs < 100;
    }()) {
      std::this_thread::yield();
    }

    {
      const TaskGate::Pass pass = gate->enter();
      gate->stop();
      channel.closed = true;
    }
    stopPosting = true;
    for (std::thread& poster : posters) poster.join();
    gate.reset();

    // Every timer of the gate ran at most 3 ms apart; once a beat of 5 ms has come twice, any that the host still
    // held would have run, freed, as AddressSanitizer would report.
    test::Latch beats(2);
    std::atomic<int> count{0};
    Beat beat([&] {
      if (count++ < 2) beats.count_down();
    });
    host.post(&beat, 5);
    beats.wait();
    host.remove(&beat);

    EXPECT_EQ(channel.lateRuns, 0);
    EXPECT_EQ(Tracked::live, 0);
  }
}

}  // namespace
