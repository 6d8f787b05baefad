/*
 * Checks signals and their receivers on a single thread: the order of calls, connections that end,
 * changes made from inside a call, and the table that keeps a signal for each message number.
 * Receivers note their calls in one list shared by the test, and comparing it whole shows a
 * missing, extra or misplaced call. Signals carry a pointer to the common message head, while the
 * table also delivers a message by its own type. Several tests let a receiver or a signal end
 * first, without disconnecting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/AudioEventSignalTable.h"
#include "support/Allocations.h"

namespace {

using Signal = xsignals::signal<void(const AudioEventMessage*)>;

/// Notes every call as "name:member:id".
class Receiver : public sigslot::has_slots {
 public:
  Receiver(std::string name, std::vector<std::string>& calls) : m_name(std::move(name)), m_calls(calls) {}

  void first(const AudioEventMessage* message) { note("first", message); }
  void second(const AudioEventMessage* message) { note("second", message); }
  // Takes the message by its own type instead of the common head, which connect accepts as well.
  // It notes the tick in place of the number and does not run the hook.
  void typed(const AudioEventMessage_TimeOut& message) {
    m_calls.push_back(m_name + ":tick" + std::to_string(message.tick));
  }

  // Lets a test act from inside an emission. It runs after the call has been noted, so the note
  // stands whatever the hook changes.
  std::function<void()> onCall;

 private:
  void note(const char* member, const AudioEventMessage* message) {
    m_calls.push_back(m_name + ":" + member + ":" + std::to_string(message->id));
    if (onCall) onCall();
  }

  std::string m_name;
  // Only a reference, so the list has to outlive the receiver. Sharing it puts the calls of
  // several receivers in one order.
  std::vector<std::string>& m_calls;
};

using Calls = std::vector<std::string>;

class SignalTest : public ::testing::Test {
 protected:
  void emit() { signal.emit(&message); }

  Calls calls;
  Signal signal;
  // Its number is 6, the one at the end of the notes expected below, and its tick starts at 0.
  AudioEventMessage_TimeOut message;
};

TEST_F(SignalTest, CallsInConnectionOrderAndOnceForEachMember) {
  Receiver a("a", calls), b("b", calls);
  signal.connect(&b, &Receiver::first);
  signal.connect(&a, &Receiver::first);
  signal.connect(&a, &Receiver::first);  // Again: no second connection.
  signal.connect(&a, &Receiver::second);
  emit();
  EXPECT_EQ(calls, (Calls{"b:first:6", "a:first:6", "a:second:6"}));
}

TEST_F(SignalTest, DisconnectTakesOneReceiverAway) {
  Receiver a("a", calls), b("b", calls), stranger("s", calls);
  signal.connect(&a, &Receiver::first);
  signal.connect(&b, &Receiver::first);
  signal.connect(&a, &Receiver::second);
  // A receiver that was never connected may be disconnected without effect. The next call takes
  // away both members of the other one at once.
  signal.disconnect(&stranger);
  signal.disconnect(&a);
  emit();
  EXPECT_EQ(calls, (Calls{"b:first:6"}));
  signal.disconnect_all();
  emit();
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SignalTest, SkipsAReceiverThatIsGone) {
  auto gone = std::make_unique<Receiver>("gone", calls);
  Receiver stays("stays", calls);
  signal.connect(gone.get(), &Receiver::first);
  signal.connect(&stays, &Receiver::first);
  // Destroyed without a disconnect: the signal has to pass over it by itself, on the next emission
  // and on later ones.
  gone.reset();
  emit();
  emit();
  EXPECT_EQ(calls, (Calls{"stays:first:6", "stays:first:6"}));
}

// What an emission has begun with stays, except for receivers that have gone meanwhile.
TEST_F(SignalTest, ChangesDuringAnEmissionApplyToTheNextOne) {
  Receiver a("a", calls), late("late", calls);
  auto b = std::make_unique<Receiver>("b", calls);
  auto c = std::make_unique<Receiver>("c", calls);
  // Runs within the first receiver's call, with b and c still to come. The late one misses this
  // emission and b still gets it, but c no longer exists and is skipped.
  a.onCall = [&] {
    signal.connect(&late, &Receiver::first);
    signal.disconnect(b.get());
    c.reset();
    a.onCall = nullptr;
  };
  signal.connect(&a, &Receiver::first);
  signal.connect(b.get(), &Receiver::first);
  signal.connect(c.get(), &Receiver::first);
  emit();
  EXPECT_EQ(calls, (Calls{"a:first:6", "b:first:6"}));
  calls.clear();
  emit();
  EXPECT_EQ(calls, (Calls{"a:first:6", "late:first:6"}));
}

TEST_F(SignalTest, AReceiverMayLeaveFromInsideItsCall) {
  Receiver a("a", calls);
  a.onCall = [&] { signal.disconnect(&a); };
  signal.connect(&a, &Receiver::first);
  emit();
  emit();
  EXPECT_EQ(calls, (Calls{"a:first:6"}));
}

TEST_F(SignalTest, EmissionNeedsNoMemory) {
  Receiver a("a", calls), b("b", calls);
  signal.connect(&a, &Receiver::typed);
  signal.connect(&b, &Receiver::typed);
  // Makes room for the notes before the counting starts, so that a growing list is not taken for
  // an allocation of the emission.
  calls.reserve(8);
  const size_t before = test::allocationsOnThisThread();
  emit();
  const size_t allocations = test::allocationsOnThisThread() - before;
  EXPECT_EQ(allocations, 0u);  // Not even for the short texts that the receivers note.
  EXPECT_EQ(calls, (Calls{"a:tick0", "b:tick0"}));
}

TEST_F(SignalTest, DestroyingTheSignalCallsNobody) {
  Receiver a("a", calls);
  {
    Signal doomed;
    doomed.connect(&a, &Receiver::first);
  }
  Signal empty;
  empty.emit(&message);
  EXPECT_TRUE(calls.empty());
}

TEST(AudioEventSignalTableTest, HasOneSignalForEachIdUpTo38) {
  AudioEventSignalTable table;
  // Numbers 0 to 38 make 39 signals; from 39 on the table answers with null, which a caller has to
  // expect.
  for (uint32_t id = 0; id < 39; ++id) EXPECT_NE(table.getSignal(id), nullptr) << id;
  for (const uint32_t id : {39u, 40u, UINT32_MAX}) EXPECT_EQ(table.getSignal(id), nullptr) << id;
}

TEST(AudioEventSignalTableTest, DeliversEachKindOnItsOwnNumber) {
  Calls calls;
  AudioEventSignalTable table;
  Receiver receiver("r", calls);
  // Two ways to connect: through the signal fetched by its number, with a handler for the common
  // head, and through the table, which finds the signal from the message type that the handler
  // takes.
  table.getSignal(AudioEventMessage_MissGetOp::kId)->connect(&receiver, &Receiver::first);
  table.connect(&receiver, &Receiver::typed);

  AudioEventMessage_TimeOut tick;
  tick.tick = 7;
  table.emit(tick);
  table.emit(AudioEventMessage_MissGetOp());
  table.emit(AudioEventMessage_PlayPacket());  // Nobody listens.
  EXPECT_EQ(calls, (Calls{"r:tick7", "r:first:38"}));

  table.disconnect(&receiver);
  table.emit(tick);
  EXPECT_EQ(calls.size(), 2u);
}

// A subscriber outlives the table that it was connected to, and is called no more.
TEST(AudioEventSignalTableTest, OutlivesItsTableWithoutDanglingConnections) {
  Calls calls;
  Receiver receiver("r", calls);
  {
    AudioEventSignalTable table;
    table.connect(&receiver, &Receiver::typed);
  }
  // A new table has signals of its own, so the earlier connection does not carry over. The
  // receiver itself ends last, after the table it was connected to has long gone.
  AudioEventSignalTable other;
  other.emit(AudioEventMessage_TimeOut());
  EXPECT_TRUE(calls.empty());
}

TEST(AudioEventMessageTest, EachKindCarriesItsNumber) {
  EXPECT_EQ(AudioEventMessage_PlayPacket().id, 1u);
  EXPECT_EQ(AudioEventMessage_DiscardFrame().id, 5u);
  EXPECT_EQ(AudioEventMessage_ReceivePacket_O().id, 8u);
  EXPECT_EQ(AudioEventMessage_RequestResend_O().id, 10u);
  EXPECT_EQ(AudioStatMsg_SendFrame().id, 26u);
  EXPECT_EQ(AudioEventMessage_MissGetOp().id, 38u);
  // A handler that serves several kinds through their common head tells them apart by the number.
  const AudioEventMessage_PlayOrLoss& head = AudioEventMessage_LossFrame();
  EXPECT_EQ(head.id, 4u);
}

}  // namespace
