#pragma once

#include <stdexcept>

namespace tav {

struct PacketError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A value does not fit its length field, or the buffer cannot grow.
struct PackError : PacketError {
  using PacketError::PacketError;
};

/// The bytes end before the record does, or make no sense.
struct UnpackError : PacketError {
  using PacketError::PacketError;
};

}  // namespace tav
