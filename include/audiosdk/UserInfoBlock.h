#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace protocol::session {

/// What the audio engine knows of a user; the module only passes it on.
struct UserInfoBlock {
  std::vector<uint32_t> values;
  uint32_t first = 0, second = 0;
  std::string text;
};

}  // namespace protocol::session
