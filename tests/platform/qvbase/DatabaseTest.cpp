/*
 * Checks the in-process data store: name ids, rows keyed by them, tables of rows, field sets, and
 * the databases that hold both. The tests play the host, which opens, writes and closes, as well
 * as the module, which queries and listens. Databases sit in a registry shared by the whole
 * process, so each test that opens one takes a number of its own, 0x5101 to 0x5106, and closes it
 * at the end. A row that has been handed out is not altered by later writes, and the concurrency
 * test relies on that.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/qvbase/Databases.h"
#include "platform/qvbase/NameId.h"

namespace {

using Data::NameId;
using Data::Row;

// These ids are made during static initialization, before main runs, so insert_name_id has to work
// without any set-up by a test.
const NameId kUsers = insert_name_id(u"tblUinfo");
const NameId kLogin = insert_name_id(u"tblLoginUInfo");
const NameId kUid = insert_name_id(u"dwUid");
const NameId kNick = insert_name_id(u"strNick");
const NameId kCookie = insert_name_id(u"blobCookie");
const NameId kIgnored = insert_name_id(u"bIsIgnoreVoice");
const NameId kStyle = insert_name_id(u"btStyle");
const NameId kRole = insert_name_id(u"dwRole");

class Receiver : public sigslot::has_slots {
 public:
  void onChanged(comptr<Data::IFieldSetData> fieldSet) {
    // The uid is read before the pointer is moved away on the next line; the other way round this
    // would go through a moved-from pointer.
    seen.push_back(fieldSet->getU32(kUid));
    last = std::move(fieldSet);
  }

  std::vector<uint32_t> seen;
  comptr<Data::IFieldSetData> last;
};

TEST(NameIdTest, OneNameHasOneIdThatNamesNothingElse) {
  EXPECT_EQ(insert_name_id(u"dwUid"), kUid);
  EXPECT_NE(kUid, kNick);
  EXPECT_NE(kUid, Data::kNoName);
  // Names are compared with case: dwuid and dwUid are two names with two ids.
  EXPECT_NE(insert_name_id(u"dwuid"), kUid);
}

TEST(NameIdTest, ThreadsThatMeetANameAtOnceAgreeOnItsId) {
  constexpr int kThreads = 4;
  std::vector<std::vector<NameId>> ids(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ids, t] {
      // A thread appends to its own ids[t] alone, so the vectors need no lock and the contention
      // is all inside insert_name_id. The last character runs from 0 to 199, which gives 200
      // different names that the four threads register in the same order.
      for (int n = 0; n < 200; ++n) ids[t].push_back(insert_name_id(u"concurrent" + std::u16string(1, char16_t(n))));
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Position n holds the id of the same name in all the vectors, so comparing them whole with
  // thread 0's shows whether a name ever got two ids.
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(ids[t], ids[0]);
}

TEST(DatabaseTest, TheHostOpensAndClosesWhatTheModuleQueries) {
  constexpr uint32_t kSid = 0x5101;
  EXPECT_EQ(Data::queryDatabase(kSid), nullptr);

  const comptr<Data::IDatabase> opened = Data::openDatabase(kSid);
  EXPECT_EQ(Data::queryDatabase(kSid), opened);
  // Opening an open database returns the existing one. Opens are not counted either: the single
  // close further down ends both.
  EXPECT_EQ(Data::openDatabase(kSid), opened);
  EXPECT_EQ(opened->getTable(kUsers), nullptr);
  EXPECT_EQ(opened->getFieldSet(kLogin), nullptr);

  const comptr<Data::ITable> users = opened->createTable(kUsers);
  EXPECT_EQ(opened->getTable(kUsers), users);
  EXPECT_EQ(opened->createTable(kUsers), users);
  // Tables and field sets have separate names: kUsers is a table by now and still finds no field
  // set.
  EXPECT_EQ(opened->getFieldSet(kUsers), nullptr);

  Data::closeDatabase(kSid);
  EXPECT_EQ(Data::queryDatabase(kSid), nullptr);
  users->setRow(7, Row().setU32(kRole, 100));  // a holder keeps using what it holds
  EXPECT_EQ(opened->getTable(kUsers)->findRow(7)->getU32(kRole), 100u);
  Data::closeDatabase(kSid);  // a second close is harmless
}

TEST(RowTest, AFieldReadsAsTheKindAskedForOrAsNothing) {
  Row row;
  row.setBool(kIgnored, true).setU32(kUid, 0xFFFFFFFF).setU8(kStyle, 3).setString(kNick, u"nick");
  // The blob starts with a zero byte, so its length is given explicitly; built from the bare
  // literal, the string would be empty.
  row.setBlob(kCookie, std::string("\0\1\2", 3)).setInt(kRole, -2);

  EXPECT_TRUE(row.getBool(kIgnored));
  EXPECT_EQ(row.getInt(kIgnored), 1);
  // Numeric kinds convert as C++ casts do: 0xFFFFFFFF reads as -1 when signed, its low byte 0xFF
  // as a U8, and the stored -2 reads as 0xFFFFFFFE when unsigned.
  EXPECT_EQ(row.getInt(kUid), -1);
  EXPECT_EQ(row.getU8(kUid), 0xFF);
  EXPECT_EQ(row.getU32(kStyle), 3u);
  EXPECT_EQ(row.getU32(kRole), 0xFFFFFFFEu);
  EXPECT_EQ(row.getString(kNick), u"nick");
  EXPECT_EQ(row.getBlob(kCookie), std::string("\0\1\2", 3));

  // Another kind, or no field at all.
  EXPECT_EQ(row.getU32(kNick), 0u);
  EXPECT_EQ(row.getString(kUid), u"");
  EXPECT_EQ(row.getBlob(kNick), "");
  const NameId missing = insert_name_id(u"missingField");
  EXPECT_FALSE(row.hasField(missing));
  EXPECT_FALSE(row.getBool(missing));

  // A write under kNoName is dropped, so the id that stands for no name can't become a field.
  row.setU32(Data::kNoName, 1);
  EXPECT_FALSE(row.hasField(Data::kNoName));
  // Setting a field again replaces its kind along with its value, so the number 0xFFFFFFFF is gone
  // and a numeric read falls back to 0.
  row.setString(kUid, u"now a text");
  EXPECT_EQ(row.getU32(kUid), 0u);
}

TEST(TableTest, RowsAreFoundByKeyAndStayAsTheyWereFound) {
  const comptr<Data::ITable> table = Data::openDatabase(0x5102)->createTable(kUsers);
  EXPECT_EQ(table->findRow(1), nullptr);

  // Key 20 goes in before key 10, so that the ascending order expected from rows() can't come from
  // the order of insertion.
  table->setRow(20, Row().setU32(kUid, 20));
  table->setRow(10, Row().setU32(kUid, 10));
  // This pointer is kept across the update below. updateRow has to put a new row in place of the
  // old one, since found must go on showing the row without kRole.
  const comptr<const Row> found = table->findRow(10);
  table->updateRow(10, [](Row& row) { row.setU32(kRole, 25); });
  // Key 30 has no row yet: the callback is given an empty one, which is then stored.
  table->updateRow(30, [](Row& row) { row.setU32(kUid, 30); });

  EXPECT_FALSE(found->hasField(kRole));
  EXPECT_EQ(table->findRow(10)->getU32(kRole), 25u);
  std::vector<uint32_t> keys;
  for (const comptr<const Row>& row : table->rows()) keys.push_back(row->getU32(kUid));
  EXPECT_EQ(keys, (std::vector<uint32_t>{10, 20, 30}));

  // An exception from the callback reaches the caller, and the row that was being made for key 40
  // is not stored.
  EXPECT_THROW(table->updateRow(40, [](Row&) { throw std::runtime_error("refused"); }), std::runtime_error);
  EXPECT_EQ(table->findRow(40), nullptr);

  EXPECT_TRUE(table->removeRow(20));
  EXPECT_FALSE(table->removeRow(20));
  EXPECT_EQ(table->rows().size(), 2u);
  Data::closeDatabase(0x5102);
}

TEST(FieldSetTest, AnUpdateIsSeenWholeAndSignalledOnce) {
  const comptr<Data::IFieldSetData> info = Data::openDatabase(0x5103)->createFieldSet(kLogin);
  Receiver receiver;
  info->changed().connect(&receiver, &Receiver::onChanged);

  info->beginUpdate();
  info->setU32(kUid, 1);
  info->beginUpdate();  // nested
  info->setString(kNick, u"first");
  info->endUpdate();
  EXPECT_FALSE(info->hasField(kUid)) << "readers see nothing of an open update";
  EXPECT_TRUE(receiver.seen.empty());
  info->endUpdate();
  // The two begins need two ends. The inner end signals nothing, and the outer one publishes both
  // fields and signals once, with uid 1 already readable.
  EXPECT_EQ(receiver.seen, std::vector<uint32_t>{1});
  EXPECT_EQ(receiver.last, info);
  EXPECT_EQ(info->getString(kNick), u"first");

  // Outside an update a single write is published and signalled at once, which adds the 2. The
  // unmatched end and the empty update after it add nothing, so seen stays {1, 2}.
  info->setU32(kUid, 2);  // a write of its own
  info->endUpdate();      // without a begin
  info->beginUpdate();    // writes nothing
  info->endUpdate();
  EXPECT_EQ(receiver.seen, (std::vector<uint32_t>{1, 2}));

  info->changed().disconnect(&receiver);
  info->setU32(kUid, 3);
  EXPECT_EQ(receiver.seen.size(), 2u);
  Data::closeDatabase(0x5103);
}

TEST(FieldSetTest, AReceiverMayReadAndWriteTheSetItIsToldAbout) {
  const comptr<Data::IFieldSetData> info = Data::openDatabase(0x5104)->createFieldSet(kLogin);
  struct Echo : sigslot::has_slots {
    void onChanged(const comptr<Data::IFieldSetData>& fieldSet) {
      // Writing from inside the slot signals again, so the set must not hold a lock here that its
      // own getters and setters would wait for. From 1 the slot writes 2, then 3, and the call
      // that sees 3 writes nothing: three calls in all.
      if (fieldSet->getU32(kUid) < 3) fieldSet->setU32(kUid, fieldSet->getU32(kUid) + 1);
      ++calls;
    }
    int calls = 0;
  } echo;
  info->changed().connect(&echo, &Echo::onChanged);
  info->setU32(kUid, 1);
  EXPECT_EQ(info->getU32(kUid), 3u);
  EXPECT_EQ(echo.calls, 3);
  Data::closeDatabase(0x5104);
}

TEST(FieldSetTest, AGoneReceiverIsNotCalled) {
  const comptr<Data::IFieldSetData> info = Data::openDatabase(0x5105)->createFieldSet(kLogin);
  auto receiver = std::make_unique<Receiver>();
  info->changed().connect(receiver.get(), &Receiver::onChanged);
  // The receiver goes without disconnecting first, so its has_slots base must end the connection.
  receiver.reset();
  info->setU32(kUid, 1);  // would touch freed memory under the sanitizers
  Data::closeDatabase(0x5105);
}

// Under ThreadSanitizer: the host rewrites while the module's threads read, connect and disconnect.
TEST(DatabaseConcurrencyTest, ReadersSeeWholeUpdatesWhileTheHostWrites) {
  constexpr uint32_t kSid = 0x5106;
  constexpr uint32_t kRounds = 2000;
  const comptr<Data::IDatabase> database = Data::openDatabase(kSid);
  const comptr<Data::IFieldSetData> info = database->createFieldSet(kLogin);
  const comptr<Data::ITable> users = database->createTable(kUsers);

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<uint32_t> signalled{0};
  std::vector<std::thread> threads;

  // Two writers: the field set in whole updates, the table by read-modify-write of one counter.
  threads.emplace_back([&] {
    for (uint32_t i = 1; i <= kRounds; ++i) {
      // The writer keeps a rule that readers can test: uid equals role, and the nick is uid % 50
      // long. Round 120 writes 120, 20 characters and 120. A set without fields obeys it too, with
      // 0, an empty text and 0, so readers may start before the first round.
      info->beginUpdate();
      info->setU32(kUid, i);
      info->setString(kNick, std::u16string(i % 50, u'x'));
      info->setU32(kRole, i);
      info->endUpdate();
    }
  });
  threads.emplace_back([&] {
    // Two threads add 1 to the same field 2000 times each, so the total is 4000 only if updateRow
    // keeps its read, callback and store together as one step. The first update finds no row and
    // counts up from 0.
    for (uint32_t i = 0; i < kRounds; ++i)
      users->updateRow(1, [](Row& row) { row.setU32(kRole, row.getU32(kRole) + 1); });
  });
  threads.emplace_back([&] {
    for (uint32_t i = 0; i < kRounds; ++i)
      users->updateRow(1, [](Row& row) { row.setU32(kRole, row.getU32(kRole) + 1); });
  });
  // Readers of the module.
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!done) {
        // The three fields are compared within one snapshot. Read one by one from info, they could
        // come from different rounds and look torn.
        const comptr<const Row> seen = info->snapshot();
        if (seen->getU32(kUid) != seen->getU32(kRole) || seen->getString(kNick).size() != seen->getU32(kUid) % 50)
          ++torn;
        for (const comptr<const Row>& row : users->rows()) (void)row->getU32(kRole);
        (void)Data::queryDatabase(kSid);
      }
    });
  }
  // A receiver that comes and goes. It outlives the emissions: a receiver may still be running for an emission that
  // began before it disconnected.
  struct Counting : sigslot::has_slots {
    explicit Counting(std::atomic<uint32_t>& count) : m_count(count) {}
    void onChanged(const comptr<Data::IFieldSetData>& /*fieldSet*/) { ++m_count; }
    std::atomic<uint32_t>& m_count;
  } receiver(signalled);
  threads.emplace_back([&] {
    while (!done) {
      info->changed().connect(&receiver, &Counting::onChanged);
      std::this_thread::yield();
      info->changed().disconnect(&receiver);
    }
  });

  // The first three threads are the writers and end by themselves. The others loop until done is
  // set, so joining one of them earlier would wait for ever; a new writer belongs before them,
  // with these indexes adjusted.
  threads[0].join();
  threads[1].join();
  threads[2].join();
  done = true;
  for (size_t t = 3; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(torn, 0);
  EXPECT_EQ(info->getU32(kUid), kRounds);
  EXPECT_EQ(users->findRow(1)->getU32(kRole), 2 * kRounds) << "no update is lost";
  Data::closeDatabase(kSid);
}

}  // namespace
