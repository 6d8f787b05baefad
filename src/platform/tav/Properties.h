#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/tav/Marshallable.h"

namespace tav {

/// Texts by key. Unlike a plain map, reading lets the last of two equal keys win.
struct Properties : Marshallable {
  std::map<uint16_t, std::string> props;

  void marshal(Pack& pack) const override;
  void unmarshal(const Unpack& unpack) override;
  std::ostream& trace(std::ostream& out) const override;
};

}  // namespace tav
