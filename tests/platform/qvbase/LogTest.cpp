/*
 * Checks the path of a log line from DoLog to the one sink that the process has at a time.
 * SetLogSink changes that global state, so both tests set it back to null before their local sinks
 * go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/qvbase/Log.h"

namespace {

// Owns copies of the line's strings, so that they can be checked after write has returned.
struct Seen {
  uint16_t level;
  std::string module, file, function;
  uint16_t line;
  std::u16string text;
};

class RecordingSink : public ILogSink {
 public:
  // With m_maxLevel at 1, level 1 is enabled and level 2 is not.
  bool isEnabled(uint16_t level) override { return level <= m_maxLevel; }
  void write(const LogLine& line) override {
    const std::lock_guard lock(m_mutex);
    m_seen.push_back({line.level, line.module, line.file, line.function, line.line, std::u16string(line.text)});
  }
  std::vector<Seen> seen() {
    const std::lock_guard lock(m_mutex);
    return m_seen;
  }

 private:
  uint16_t m_maxLevel = 1;
  std::mutex m_mutex;
  std::vector<Seen> m_seen;
};

TEST(LogTest, LinesReachTheSinkThatIsSetAndNoneOther) {
  EXPECT_FALSE(IsLogLevelEnabled(1));
  DoLog(1, "Voxtrum", "a.cpp", 1, "f", u"lost");  // no sink: nothing happens

  RecordingSink sink;
  SetLogSink(&sink);
  EXPECT_TRUE(IsLogLevelEnabled(1));
  EXPECT_FALSE(IsLogLevelEnabled(2));
  DoLog(1, "Voxtrum", "src/x.cpp", 42, "AudioReceiver::onData", u"text");
  // Level 3 is above the sink's limit and still arrives: DoLog leaves the asking to its caller.
  // Null strings arrive as empty ones.
  DoLog(3, nullptr, nullptr, 7, nullptr, nullptr);
  SetLogSink(nullptr);
  DoLog(1, "Voxtrum", "a.cpp", 1, "f", u"lost");

  const std::vector<Seen> seen = sink.seen();
  // An ASSERT, because the lines below index both entries.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].level, 1);
  EXPECT_EQ(seen[0].module, "Voxtrum");
  EXPECT_EQ(seen[0].file, "src/x.cpp");
  EXPECT_EQ(seen[0].line, 42);
  EXPECT_EQ(seen[0].function, "AudioReceiver::onData");
  EXPECT_EQ(seen[0].text, u"text");
  EXPECT_EQ(seen[1].module, "");
  EXPECT_EQ(seen[1].function, "");
  EXPECT_EQ(seen[1].text, u"");
}

// The host may destroy a sink as soon as it has been replaced, while other threads go on logging.
TEST(LogTest, AReplacedSinkIsNoLongerCalledOnceTheReplacementReturns) {
  class RetiringSink final : public ILogSink {
   public:
    // Both entry points go through use(), so a late question counts as much as a late line.
    bool isEnabled(uint16_t /*level*/) override { return use(); }
    void write(const LogLine& /*line*/) override { use(); }
    std::atomic<bool> retired{false};
    std::atomic<int> lateCalls{0};

   private:
    bool use() {
      if (retired) ++lateCalls;
      return true;
    }
  };

  std::atomic<bool> done{false};
  constexpr int kLoggers = 3;
  std::vector<std::thread> loggers;
  loggers.reserve(kLoggers);
  for (int t = 0; t < kLoggers; ++t) {
    loggers.emplace_back([&] {
      while (!done) {
        if (IsLogLevelEnabled(1)) DoLog(1, "Voxtrum", "a.cpp", 1, "f", u"line");
      }
    });
  }
  // Built at full size and never resized: the atomics can't be moved, and the loggers hold
  // addresses of elements.
  std::vector<RetiringSink> sinks(50);
  RetiringSink* previous = nullptr;
  for (RetiringSink& sink : sinks) {
    SetLogSink(&sink);
    // Marked only after SetLogSink has returned, so a call that starts on the old sink from here
    // on counts as late.
    if (previous != nullptr) previous->retired = true;
    previous = &sink;
    std::this_thread::yield();
  }
  SetLogSink(nullptr);
  previous->retired = true;
  done = true;
  for (std::thread& logger : loggers) logger.join();
  for (RetiringSink& sink : sinks) EXPECT_EQ(sink.lateCalls, 0);
}

}  // namespace
