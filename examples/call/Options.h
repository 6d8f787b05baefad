#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>

#include "rig/Call.h"

namespace call {

inline constexpr uint32_t kFrameMs = 20;
inline constexpr uint32_t kFramesPerSecond = 1000 / kFrameMs;

/// What the command line asks of the call.
struct Options {
  uint32_t seconds = 5;
  uint32_t speakers = 1;
  rig::Strategy mode = rig::Strategy::kContinuous;
  double lossPercent = 0;
  uint32_t seed = 1;
  bool blockUdp = false;
  std::optional<double> killMasterAt;  ///< In seconds from the first frame, within the talk.
  bool verbose = false;
};

/// How many frames a speaker says in a talk of `seconds`: whole groups of eight, so that every packet of every
/// strategy fills, and at least one group.
uint32_t talkFrames(uint32_t seconds);

/// Reads the command line. For `--help` it writes the help to `out`; for a mistake, one line that names the option
/// and what it takes to `err`. Either way the exit code comes back in place of options.
std::variant<Options, int> parseOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

/// Why a call in which `played` frames played, `corrupt` of them spoilt, failed, in one line; nothing when it did not.
std::optional<std::string> failure(uint32_t played, uint32_t corrupt);

/// The summary's line for a master proxy at `ip` killed `atSeconds` into the talk.
std::string killedLine(uint32_t ip, double atSeconds);

}  // namespace call
