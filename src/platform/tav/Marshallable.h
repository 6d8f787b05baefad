#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/tav/Pack.h"
#include "platform/tav/Unpack.h"

namespace tav {

/// Anything that has a wire or file form.
struct Marshallable {
  virtual void marshal(Pack& pack) const = 0;
  /// When it throws, the fields read so far stay in the record.
  virtual void unmarshal(const Unpack& unpack) = 0;
  virtual ~Marshallable() = default;
  virtual std::ostream& trace(std::ostream& out) const;

  /// The record's own bytes, without URI or length.
  std::string pack_to_string() const;

 protected:
  Marshallable() = default;
  Marshallable(const Marshallable&) = default;
  Marshallable& operator=(const Marshallable&) = default;
};

struct Voidmable : Marshallable {};

inline Pack& operator<<(Pack& pack, const Marshallable& record) {
  record.marshal(pack);
  return pack;
}

inline const Unpack& operator>>(const Unpack& unpack, Marshallable& record) {
  record.unmarshal(unpack);
  return unpack;
}

/// Writes or reads each member of a `std::tie`, in order.
template <class... Fields>
Pack& operator<<(Pack& pack, const std::tuple<Fields&...>& fields) {
  std::apply([&](const auto&... field) { ((pack << field), ...); }, fields);
  return pack;
}

template <class... Fields>
const Unpack& operator>>(const Unpack& unpack, const std::tuple<Fields&...>& fields) {
  std::apply([&](auto&... field) { ((unpack >> field), ...); }, fields);
  return unpack;
}

/// A record whose form is its fields one after another. `Self` names them once, in wire order:
///
///     static auto fields(auto& self) { return std::tie(self.uid, self.seq); }
///
/// A record that extends another gives it as `Base` and puts the base's fields first with `std::tuple_cat`.
template <class Self, class Base = Marshallable>
struct Record : Base {
  /// A record with all of its fields given, in wire order.
  template <class... Values>
  static Self of(Values&&... values) {
    Self record;
    Self::fields(record) = std::forward_as_tuple(std::forward<Values>(values)...);
    return record;
  }

  void marshal(Pack& pack) const override { pack << Self::fields(static_cast<const Self&>(*this)); }
  void unmarshal(const Unpack& unpack) override { unpack >> Self::fields(static_cast<Self&>(*this)); }
};

/// Reads a record from the front of `bytes`. Throws UnpackError.
template <std::derived_from<Marshallable> R>
R unpacked(std::string_view bytes) {
  R record;
  record.unmarshal(Unpack(bytes));
  return record;
}

}  // namespace tav
