#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/TaskGate.h"
#include "foundation/Tasks.h"
#include "support/Probe.h"
#include "support/TestTaskThread.h"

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
  void once(const Work& work) { work.channel->work(); }
  void tick() { m_channel.work(); }

 private:
  Channel& m_channel;
};

// Posters keep posting one-shots and re-arming and removing timers while the host's thread runs them; then the channel
// closes and is destroyed with posts still arriving. Nothing may run after the close, and every task must be freed.
TEST(TaskGateStressTest, ClosedAndDestroyedWhilePostedToAndRunning) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    test::TestTaskThread host;
    auto gate = std::make_unique<TaskGate>(host);
    Channel channel;
    ChannelJob job(channel);
    std::atomic<bool> stopPosting{false};

    std::atomic<bool> stopClock{false};
    std::thread clock([&] {
      while (!stopClock) host.advance(1);
    });

    std::vector<std::thread> posters;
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
    stopClock = true;
    clock.join();
    host.advance(100);

    EXPECT_EQ(channel.lateRuns, 0);
    EXPECT_EQ(host.periodicCount(), 0u);
    EXPECT_EQ(Tracked::live, 0);
  }
}

}  // namespace
