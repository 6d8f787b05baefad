#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace sigslot {

class has_slots;

/// Names a receiver while it lives, and nobody afterwards.
using slot_holder = std::shared_ptr<const std::atomic<has_slots*>>;

/// The base of whatever can be connected to a signal. Its connections fall silent when it is destroyed.
class has_slots {
 public:
  has_slots() = default;
  has_slots(const has_slots&) = delete;
  has_slots& operator=(const has_slots&) = delete;
  virtual ~has_slots() { m_self->store(nullptr); }

  slot_holder get_receiver() const { return m_self; }

 private:
  std::shared_ptr<std::atomic<has_slots*>> m_self = std::make_shared<std::atomic<has_slots*>>(this);
};

/// One receiver's interest in a signal that carries an `Arg`.
template <class Arg>
class _connection_base {
 public:
  using connection_holder = std::shared_ptr<const _connection_base>;
  using Emitter = void (*)(const _connection_base& connection, const Arg& argument);

  virtual ~_connection_base() = default;
  virtual connection_holder clone() const = 0;
  /// The same member function on another receiver of the same class.
  virtual connection_holder duplicate(const has_slots* receiver) const = 0;
  virtual bool equals(const _connection_base& other) const = 0;

  /// Null once the receiver is gone.
  has_slots* getdest() const { return m_receiver->load(); }
  Emitter get_emitter() const { return m_emitter; }

 protected:
  _connection_base(slot_holder receiver, Emitter emitter) : m_receiver(std::move(receiver)), m_emitter(emitter) {}
  _connection_base(const _connection_base&) = default;

 private:
  slot_holder m_receiver;
  Emitter m_emitter;
};

/// Calls a member function of a T. Where the signal carries a pointer, the function may instead take a reference to
/// the class that the pointee is known to have.
template <class T, class Param, class Arg>
class _connection final : public _connection_base<Arg> {
 public:
  using Base = _connection_base<Arg>;
  using Member = void (T::*)(Param);

  _connection(const has_slots* receiver, Member member) : Base(receiver->get_receiver(), &call), m_member(member) {}

  typename Base::connection_holder clone() const override { return std::make_shared<_connection>(*this); }

  typename Base::connection_holder duplicate(const has_slots* receiver) const override {
    return std::make_shared<_connection>(receiver, m_member);
  }

  bool equals(const Base& other) const override {
    const auto* alike = dynamic_cast<const _connection*>(&other);
    return alike != nullptr && alike->getdest() == this->getdest() && alike->m_member == m_member;
  }

 private:
  static void call(const Base& connection, const Arg& argument) {
    T* receiver = static_cast<T*>(connection.getdest());
    if (receiver == nullptr) return;
    const Member member = static_cast<const _connection&>(connection).m_member;
    if constexpr (std::is_pointer_v<Arg> && std::is_reference_v<Param>) {
      (receiver->*member)(static_cast<Param>(*argument));
    } else {
      (receiver->*member)(argument);
    }
  }

  Member m_member;
};

/// A signal's own lock. It guards the list of connections only: no receiver is ever called under it, so a receiver may
/// connect and disconnect freely, and a slow one holds up nobody.
class multi_threaded_local {
 public:
  virtual ~multi_threaded_local() = default;
  virtual void lock() { m_mutex.lock(); }
  virtual void unlock() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

/// Calls its receivers in the order in which they connected. Any thread may do anything at any time, also from inside
/// a receiver; an emission that has begun is not changed by it.
template <class Arg, class LockPolicy = multi_threaded_local>
class signal1 : public LockPolicy {
 public:
  /// Connecting the same function of the same receiver again changes nothing.
  template <std::derived_from<has_slots> T, class Param>
  void connect(T* receiver, void (T::*member)(Param)) {
    connection_holder connection = std::make_shared<_connection<T, Param, Arg>>(receiver, member);
    edit([&](Connections& connections) {
      if (!has_connection(connections, *connection)) connections.push_back(std::move(connection));
    });
  }

  void disconnect(const has_slots* receiver) {
    edit([&](Connections& connections) { eraseTo(connections, receiver); });
  }

  void disconnect_all() {
    edit([](Connections& connections) { connections.clear(); });
  }

  void emit(const Arg& argument) {
    const std::shared_ptr<const Connections> connections = copy_connections();
    bool metDead = false;
    for (const connection_holder& connection : *connections) {
      metDead |= connection->getdest() == nullptr;
      connection->get_emitter()(*connection, argument);
    }
    if (metDead) edit([](Connections&) {});
  }

 private:
  using connection_holder = typename _connection_base<Arg>::connection_holder;
  using Connections = std::vector<connection_holder>;

  static void eraseTo(Connections& connections, const has_slots* receiver) {
    std::erase_if(connections, [&](const connection_holder& each) { return each->getdest() == receiver; });
  }

  static void remove_dead_connections(Connections& connections) { eraseTo(connections, nullptr); }

  static bool has_connection(const Connections& connections, const _connection_base<Arg>& wanted) {
    return std::any_of(connections.begin(), connections.end(), [&](const auto& each) { return each->equals(wanted); });
  }

  std::shared_ptr<const Connections> copy_connections() {
    const std::lock_guard<LockPolicy> guard(*this);
    return m_connections;
  }

  // A list is never changed once it is published, so an emission shares it instead of copying it.
  template <class Change>
  void edit(const Change& change) {
    const std::lock_guard<LockPolicy> guard(*this);
    auto connections = std::make_shared<Connections>(*m_connections);
    remove_dead_connections(*connections);
    change(*connections);
    m_connections = std::move(connections);
  }

  std::shared_ptr<const Connections> m_connections = std::make_shared<Connections>();
};

}  // namespace sigslot
