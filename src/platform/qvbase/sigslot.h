#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/os/RecursiveMutex.h"
#include "platform/os/WaitPoint.h"

namespace sigslot {

class has_slots;
class slot_call;

/// The calls that one thread has open into receivers, innermost first. An emission looks its thread's up once.
struct thread_calls {
  const slot_call* innermost = nullptr;

  /// The calling thread's.
  static thread_calls& mine();
};

/// What the connections know of one receiver: who it is while it may be called, and how many calls are inside it.
/// Connections share it with the receiver, so it outlives both and a call that is leaving never touches freed memory.
class slot_state {
 public:
  explicit slot_state(has_slots* self) : m_self(self) {}
  slot_state(const slot_state&) = delete;
  slot_state& operator=(const slot_state&) = delete;

  /// The receiver, or null once it has closed.
  has_slots* get() const { return (m_calls.load(std::memory_order_acquire) & kClosed) != 0 ? nullptr : m_self; }

  /// Refuses every call from now on, then waits until none is inside on another thread. The calling thread's own
  /// calls, if it is inside the receiver, go on when it returns to them. Any thread; as often as one likes.
  void close();

 private:
  friend class slot_call;

  static constexpr uint32_t kClosed = 1u << 31;

  bool enter() const {
    // Counted first and taken back when closed: one atomic step on the way in while the receiver lives. A close that
    // meets the passing count waits for it to be taken back, which wakes it.
    if ((m_calls.fetch_add(1, std::memory_order_acquire) & kClosed) == 0) return true;
    leave();
    return false;
  }

  void leave() const {
    // Release, so that whatever the call did is done before `close` returns to the receiver's destructor.
    if ((m_calls.fetch_sub(1, std::memory_order_release) & kClosed) != 0) m_left.wake();
  }

  has_slots* const m_self;
  // The calls inside the receiver, and `kClosed` once it has closed. Calls change it through const references,
  // since they change nothing about whom it names.
  mutable std::atomic<uint32_t> m_calls{0};
  // Where a close waits for the calls on other threads to leave.
  mutable os::WaitPoint m_left;
};

/// Names a receiver while it lives, and nobody afterwards.
using slot_holder = std::shared_ptr<const slot_state>;

/// One call into a receiver, open while it lives on the calling thread's stack. It opens only while the receiver has
/// not closed, and the receiver's close waits for it unless the close is made on this same thread, from inside.
class [[nodiscard]] slot_call {
 public:
  /// `calls` are the calling thread's own.
  slot_call(const slot_state& state, thread_calls& calls) : m_state(state.enter() ? &state : nullptr), m_calls(calls) {
    if (m_state == nullptr) return;
    m_outer = calls.innermost;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// The call lives on the stack and its destructor takes it off the thread's list again.
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    calls.innermost = this;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  }
  slot_call(const slot_call&) = delete;
  slot_call& operator=(const slot_call&) = delete;
  ~slot_call() {
    if (m_state == nullptr) return;
    m_calls.innermost = m_outer;
    m_state->leave();
  }

  /// The receiver, or null when it had closed and the call did not open.
  has_slots* dest() const { return m_state != nullptr ? m_state->m_self : nullptr; }

  /// How many open calls of the calling thread are inside the receiver.
  static uint32_t depth_on_this_thread(const slot_state& state);

 private:
  const slot_state* m_state;           // Null when the call did not open.
  thread_calls& m_calls;               // Those of the thread that it is made on.
  const slot_call* m_outer = nullptr;  // The call that this one was made from, on this thread.
};

/// The base of whatever can be connected to a signal. Its connections fall silent when it closes, and its destructor
/// closes it: after that returns, no call is inside it and none begins.
///
/// By the time this base is destroyed the derived part is gone, so a handler still running on another thread would
/// be running in a half-destroyed object. A receiver whose handlers can run on other threads than the one that
/// destroys it therefore calls `close_slots` first in its own destructor, while its members are whole. A handler may
/// destroy its own receiver: the close does not wait for the calls of its own thread, which must then touch nothing
/// of the receiver once the destruction has returned to them.
///
/// The close waits for handlers running on other threads, so it must not be made while holding anything that those
/// handlers may wait for.
class has_slots {
 public:
  has_slots() = default;
  has_slots(const has_slots&) = delete;
  has_slots& operator=(const has_slots&) = delete;
  virtual ~has_slots() { close_slots(); }

  slot_holder get_receiver() const { return m_state; }

  /// Ends every connection's calls into this receiver, as described above. It stays closed: connecting it again
  /// afterwards gives a connection that never calls.
  void close_slots() { m_state->close(); }

 private:
  std::shared_ptr<slot_state> m_state = std::make_shared<slot_state>(this);
};

/// One receiver's interest in a signal that carries an `Arg`.
template <class Arg>
class _connection_base {
 public:
  using connection_holder = std::shared_ptr<const _connection_base>;
  /// Calls the receiver on the thread whose `calls` are given; false when the receiver had gone.
  using Emitter = bool (*)(const _connection_base& connection, const Arg& argument, thread_calls& calls);

  virtual ~_connection_base() = default;
  virtual connection_holder clone() const = 0;
  /// The same member function on another receiver of the same class.
  virtual connection_holder duplicate(const has_slots* receiver) const = 0;
  virtual bool equals(const _connection_base& other) const = 0;

  /// Null once the receiver is gone.
  has_slots* getdest() const { return m_receiver->get(); }
  Emitter get_emitter() const { return m_emitter; }

 protected:
  _connection_base(slot_holder receiver, Emitter emitter) : m_receiver(std::move(receiver)), m_emitter(emitter) {}
  _connection_base(const _connection_base&) = default;

  const slot_state& receiver_state() const { return *m_receiver; }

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
  static bool call(const Base& base, const Arg& argument, thread_calls& calls) {
    const auto& connection = static_cast<const _connection&>(base);
    // Holds the receiver's close off until the member has returned.
    const slot_call open(connection.receiver_state(), calls);
    T* receiver = static_cast<T*>(open.dest());
    if (receiver == nullptr) return false;
    if constexpr (std::is_pointer_v<Arg> && std::is_reference_v<Param>) {
      (receiver->*connection.m_member)(static_cast<Param>(*argument));
    } else {
      (receiver->*connection.m_member)(argument);
    }
    return true;
  }

  Member m_member;
};

/// A signal's own lock. It guards the changes of its connections only, and emissions do not take it: no receiver is
/// ever called under it, so a receiver may connect and disconnect freely, and a slow one holds up nobody.
class multi_threaded_local {
 public:
  virtual ~multi_threaded_local() = default;
  virtual void lock() { m_mutex.lock(); }
  virtual void unlock() { m_mutex.unlock(); }

 private:
  os::RecursiveMutex m_mutex;
};

/// Calls its receivers in the order in which they connected. Any thread may do anything at any time, also from inside
/// a receiver; an emission that has begun is not changed by it, except that a receiver that has closed meanwhile is
/// skipped. Emissions on several threads run side by side, also into one receiver.
///
/// An emission takes no lock: it counts itself in and reads the published list, which is never changed once
/// published. A list that a change replaces is kept until no emission is counted in, so none can still be reading it;
/// the change, or the last emission to leave, frees it then.
template <class Arg, class LockPolicy = multi_threaded_local>
class signal1 : public LockPolicy {
 public:
  signal1() = default;
  signal1(const signal1&) = delete;
  signal1& operator=(const signal1&) = delete;
  /// No emission may be running. The connections left go without calling anyone.
  ~signal1() override = default;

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
    // With nobody connected an emission costs this one load. A connection made before, on any thread that has told
    // this one so, is seen here.
    if (m_published.load(std::memory_order_relaxed) == nullptr) return;
    bool metDead = false;
    {
      const Reading reading(*this);
      if (reading.connections != nullptr) {
        thread_calls& calls = thread_calls::mine();
        for (const connection_holder& connection : *reading.connections)
          metDead |= !connection->get_emitter()(*connection, argument, calls);
      }
    }
    if (metDead) edit([](Connections&) {});
  }

 private:
  using connection_holder = typename _connection_base<Arg>::connection_holder;
  using Connections = std::vector<connection_holder>;

  /// One emission's use of the published list, counted from before it reads the list until it has done with it.
  class [[nodiscard]] Reading {
   public:
    explicit Reading(signal1& signal) : m_signal(signal) {
      // Sequentially consistent, here and wherever the count, the list and the mark of replaced lists are touched:
      // a change that finds no emission counted in then knows that every later one reads the list it published.
      m_signal.m_emitting.fetch_add(1, std::memory_order_seq_cst);
      connections = m_signal.m_published.load(std::memory_order_seq_cst);
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading() {
      if (m_signal.m_emitting.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
          m_signal.m_hasReplaced.load(std::memory_order_seq_cst)) {
        const std::lock_guard<LockPolicy> guard(m_signal);
        m_signal.freeReplacedLocked();
      }
    }

    const Connections* connections = nullptr;

   private:
    signal1& m_signal;
  };

  static void eraseTo(Connections& connections, const has_slots* receiver) {
    std::erase_if(connections, [&](const connection_holder& each) { return each->getdest() == receiver; });
  }

  static void remove_dead_connections(Connections& connections) { eraseTo(connections, nullptr); }

  static bool has_connection(const Connections& connections, const _connection_base<Arg>& wanted) {
    return std::any_of(connections.begin(), connections.end(), [&](const auto& each) { return each->equals(wanted); });
  }

  // A change publishes a new list; the old one waits among the replaced until no emission can be reading it.
  template <class Change>
  void edit(const Change& change) {
    const std::lock_guard<LockPolicy> guard(*this);
    auto connections = m_current ? std::make_unique<Connections>(*m_current) : std::make_unique<Connections>();
    remove_dead_connections(*connections);
    change(*connections);
    m_replaced.reserve(m_replaced.size() + 1);  // So that nothing fails once the new list is out.
    std::unique_ptr<const Connections> old =
        std::exchange(m_current, connections->empty() ? nullptr : std::move(connections));
    m_published.store(m_current.get(), std::memory_order_seq_cst);
    if (old) {
      m_replaced.push_back(std::move(old));
      m_hasReplaced.store(true, std::memory_order_seq_cst);
    }
    freeReplacedLocked();
  }

  void freeReplacedLocked() {
    if (!m_hasReplaced.load(std::memory_order_relaxed) || m_emitting.load(std::memory_order_seq_cst) != 0) return;
    m_replaced.clear();
    m_hasReplaced.store(false, std::memory_order_relaxed);
  }

  // Changed under the lock only.
  std::unique_ptr<const Connections> m_current;  // Null while nobody is connected.
  std::vector<std::unique_ptr<const Connections>> m_replaced;
  // Read by emissions without the lock.
  std::atomic<const Connections*> m_published = nullptr;  // m_current
  std::atomic<bool> m_hasReplaced = false;                // whether m_replaced holds any
  std::atomic<uint32_t> m_emitting = 0;                   // the emissions counted in
};

}  // namespace sigslot
