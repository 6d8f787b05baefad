/*
 * Turns the command line into checked options, or into an exit code once help or an error has been
 * written. Each option's validator sees the raw text and refuses it before it is converted. Checks
 * that need more than one option, such as the kill time against the length of the talk, run after
 * the parse. The remaining functions work out the number of frames in a talk and word the lines
 * that report a failure or a killed proxy.
 */
#include "examples/call/Options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <ostream>
#include <string_view>
#include <system_error>

#include "platform/tamrin/ProtoHelper.h"

namespace call {

namespace {

/// Frames go out in whole groups of this many, so that every packet of every strategy fills.
constexpr uint32_t kFrameGroup = 8;

/// A number, as `std::from_chars` reads it, that fills the whole text; nothing for any other text.
template <typename Number>
std::optional<Number> readNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12x" stops short of the end and is refused, as are empty text, a leading space or plus sign,
  // and a value too large for the type. A minus sign fails for unsigned types. For double, "nan"
  // and "inf" do read as numbers, so callers have to check the range.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string shown(double value) {
  std::array<char, 32> text{};
  // Writes up to six significant digits without trailing zeros, so 100 shows as "100" and 0.96 as
  // "0.96".
  std::snprintf(text.data(), text.size(), "%g", value);
  return text.data();
}

/// Takes the whole numbers from `low` to `high`, and says so of anything else.
CLI::Validator wholeNumber(uint32_t low, uint32_t high) {
  // An empty string tells CLI11 that the text is accepted; any other string is the error message.
  // The second argument is the range that the help shows.
  return {[low, high](const std::string& text) -> std::string {
            const auto value = readNumber<uint32_t>(text);
            if (value && *value >= low && *value <= high) return {};
            return '"' + text + "\" is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
          },
          std::to_string(low) + " to " + std::to_string(high), ""};
}

/// Takes the numbers from `low` to `high`, and says so of anything else.
CLI::Validator number(double low, double high) {
  return {[low, high](const std::string& text) -> std::string {
            const auto value = readNumber<double>(text);
            // A NaN fails both comparisons and is refused, and infinity lies above the upper
            // bound.
            if (value && *value >= low && *value <= high) return {};
            return '"' + text + "\" is not a number from " + shown(low) + " to " + shown(high);
          },
          shown(low) + " to " + shown(high), ""};
}

std::string lowerCase(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Keys are in lower case, so text has to go through lowerCase() before it is looked up.
const std::map<std::string, rig::Strategy> kModes{{"traditional", rig::Strategy::kTraditional},
                                                  {"continuous", rig::Strategy::kContinuous},
                                                  {"interleave", rig::Strategy::kInterleave}};

}  // namespace

uint32_t talkFrames(uint32_t seconds) {
  // The integer division drops a partial group: 5 seconds give 250 frames, 31 whole groups, 248
  // frames. Multiplying by the frame rate first matters, as the rounding is to frames and not to
  // seconds. The maximum keeps one group even for 0 seconds.
  return std::max(kFrameGroup, seconds * kFramesPerSecond / kFrameGroup * kFrameGroup);
}

std::variant<Options, int> parseOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  Options options;
  CLI::App app{"A voice call on this machine: speakers, a listener and two media proxies on loopback, in real time."};
  // Options take these defaults when they are added, so this has to come before the first
  // add_option for the help to show their default values.
  app.option_defaults()->always_capture_default();
  // A mistake takes one line, begun as the call's other lines are.
  app.failure_message(
      [](const CLI::App*, const CLI::Error& error) { return "call: " + std::string(error.what()) + '\n'; });
  app.add_option("--seconds", options.seconds, "How long the speakers talk")->check(wholeNumber(1, 3600));
  app.add_option("--speakers", options.speakers, "How many talk at once")->check(wholeNumber(1, 50));
  // Kept as text while parsing, since the validator accepts any letter case; it becomes a Strategy
  // after the parse.
  std::string mode = "continuous";
  app.add_option("--mode", mode, "How frames go into packets")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            if (kModes.contains(lowerCase(text))) return {};
            return '"' + text + "\" is none of traditional, continuous and interleave";
          },
          "traditional, continuous or interleave", ""));
  app.add_option("--loss", options.lossPercent, "Datagrams lost at the proxies, each way, in percent")
      ->check(number(0, 100));
  // The empty description leaves the range out of the help, but the check still applies.
  app.add_option("--seed", options.seed, "Seed of the loss")
      ->check(wholeNumber(0, std::numeric_limits<uint32_t>::max()).description(""));
  app.add_flag("--block-udp", options.blockUdp, "The proxies take no datagrams, so voice goes over TCP");
  app.add_option("--kill-master-at", options.killMasterAt,
                 "When the master proxy's sockets close, in seconds from the first frame, before the talk ends")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            // Whether it falls within the talk is known once --seconds is read too.
            return readNumber<double>(text) ? std::string() : '"' + text + "\" is not a time in seconds";
          },
          "", ""));
  app.add_flag("--verbose", options.verbose, "The module's log on stderr");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 throws for --help as well. exit() then writes the help to `out` and returns 0; for a
    // mistake it writes the failure message to `err` and returns a nonzero code.
    return app.exit(error, out, err);
  }
  // at() finds its key here: the text is either the default or has passed the validator, which
  // makes the same lookup.
  options.mode = kModes.at(lowerCase(mode));
  if (options.killMasterAt) {
    // The limit is the talk as rounded to whole groups. With --seconds 1 that is 48 frames or 0.96
    // s, so a kill at 0.98 is refused.
    const double talkSeconds = static_cast<double>(talkFrames(options.seconds)) / kFramesPerSecond;
    // Written so that a NaN is outside too.
    if (!(*options.killMasterAt > 0 && *options.killMasterAt < talkSeconds)) {
      err << "call: --kill-master-at: " << shown(*options.killMasterAt)
          << " is not within the talk, after 0 and before " << shown(talkSeconds) << " s\n";
      // The same code that a failed validator gives, so a caller sees one exit code for values out
      // of range.
      return static_cast<int>(CLI::ExitCodes::ValidationError);
    }
  }
  return options;
}

std::optional<std::string> failure(uint32_t played, uint32_t corrupt) {
  // Corruption is tested first, so a call that played nothing good but had 3 corrupt frames is
  // reported as corrupt.
  if (corrupt > 0) return "call: " + std::to_string(corrupt) + " of the frames played arrived corrupt";
  if (played == 0) return "call: the listener played no frame";
  return std::nullopt;
}

std::string killedLine(uint32_t ip, double atSeconds) {
  std::array<char, 32> seconds{};
  // Two decimals suffice for times on a frame boundary, which are multiples of 0.02 s: tick 127
  // gives 2.54.
  std::snprintf(seconds.data(), seconds.size(), "%.2f", atSeconds);
  return "master_killed: " + ProtoHelper::IPToString(ip) + " at " + seconds.data() + " s";
}

}  // namespace call
