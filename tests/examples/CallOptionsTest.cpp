/*
 * Checks how the example call turns a command line into options or an exit code, and how its
 * closing lines are worded. Each test passes its arguments through a helper that runs the parser
 * against string streams, so both outputs can be compared as text. A refused line has to give a
 * non-zero code, its message on the error stream and nothing on the other. A request for help
 * gives zero and writes to the normal stream.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "examples/call/Options.h"
#include "platform/os/Network.h"

namespace {

/// What the call makes of a command line: its options, or the exit code with what it wrote.
struct Parsed {
  std::variant<call::Options, int> result;
  std::string out, err;
};

Parsed parse(std::vector<const char*> arguments) {
  // The parser takes its arguments in the shape that main gets them, so a program name has to
  // stand first, and the size passed as the count includes it.
  arguments.insert(arguments.begin(), "call");
  std::ostringstream out, err;
  auto result = call::parseOptions(static_cast<int>(arguments.size()), arguments.data(), out, err);
  return {std::move(result), out.str(), err.str()};
}

struct Mistake {
  std::vector<const char*> arguments;
  const char* line;
};

TEST(CallOptions, EachMistakeGetsOneLineThatNamesTheOptionAndWhatItTakes) {
  // The bound of the kill time follows the length asked for: 5 s is 250 frames of 20 ms, cut to
  // 248, and 2 s is 100 frames, cut to 96, which end at 1.92 s.
  const Mistake mistakes[] = {
      {{"--mode", "fast"}, "call: --mode: \"fast\" is none of traditional, continuous and interleave\n"},
      {{"--loss", "abc"}, "call: --loss: \"abc\" is not a number from 0 to 100\n"},
      {{"--loss", "100.5"}, "call: --loss: \"100.5\" is not a number from 0 to 100\n"},
      {{"--seconds", "0"}, "call: --seconds: \"0\" is not a whole number from 1 to 3600\n"},
      {{"--speakers", "2x"}, "call: --speakers: \"2x\" is not a whole number from 1 to 50\n"},
      {{"--seed", "-1"}, "call: --seed: \"-1\" is not a whole number from 0 to 4294967295\n"},
      {{"--kill-master-at", "soon"}, "call: --kill-master-at: \"soon\" is not a time in seconds\n"},
      // The talk of 5 s is 248 frames, whole packets for every strategy: it ends at 4.96 s.
      {{"--kill-master-at", "0"}, "call: --kill-master-at: 0 is not within the talk, after 0 and before 4.96 s\n"},
      {{"--kill-master-at", "4.96"},
       "call: --kill-master-at: 4.96 is not within the talk, after 0 and before 4.96 s\n"},
      {{"--kill-master-at", "nan"}, "call: --kill-master-at: nan is not within the talk, after 0 and before 4.96 s\n"},
      {{"--seconds", "2", "--kill-master-at", "3"},
       "call: --kill-master-at: 3 is not within the talk, after 0 and before 1.92 s\n"},
      {{"--bogus"}, "call: The following argument was not expected: --bogus\n"},
  };
  for (const Mistake& mistake : mistakes) {
    const Parsed parsed = parse(mistake.arguments);
    SCOPED_TRACE(mistake.line);
    // Stops the test here on a mistake that was accepted, since std::get<int> would throw on a
    // result that holds options.
    ASSERT_TRUE(std::holds_alternative<int>(parsed.result));
    EXPECT_NE(std::get<int>(parsed.result), 0);
    EXPECT_EQ(parsed.err, mistake.line);
    EXPECT_EQ(parsed.out, "");
  }
}

TEST(CallOptions, TakesWhatIsWithinItsBounds) {
  const Parsed parsed = parse({"--mode", "Traditional", "--loss", "12.5", "--seconds", "3", "--kill-master-at", "2.5"});
  ASSERT_TRUE(std::holds_alternative<call::Options>(parsed.result)) << parsed.err;
  const auto& options = std::get<call::Options>(parsed.result);
  EXPECT_EQ(options.mode, rig::Strategy::kTraditional);
  EXPECT_EQ(options.lossPercent, 12.5);
  EXPECT_EQ(options.seconds, 3U);
  EXPECT_EQ(options.killMasterAt, 2.5);
  EXPECT_EQ(parsed.err, "");

  const Parsed help = parse({"--help"});
  ASSERT_TRUE(std::holds_alternative<int>(help.result));
  EXPECT_EQ(std::get<int>(help.result), 0);
  EXPECT_NE(help.out.find("--kill-master-at"), std::string::npos);
}

TEST(CallOptions, TheVerdictAndTheKillEachTakeOneLine) {
  EXPECT_EQ(call::failure(0, 0), "call: the listener played no frame");
  EXPECT_EQ(call::failure(240, 3), "call: 3 of the frames played arrived corrupt");
  // One frame played and none corrupt is enough to pass, and a pass gives no line at all.
  EXPECT_EQ(call::failure(1, 0), std::nullopt);
  EXPECT_EQ(call::killedLine(os::ipv4(127, 0, 0, 2), 2.0), "master_killed: 127.0.0.2 at 2.00 s");
}

}  // namespace
