// The edges of one driver call on an open file: silent refusals, what the
// rules refuse before a handler runs, which successes clear an earlier
// error, and a file marked by an internal error of the store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "driver_fixture.h"
#include "support/child_process.h"
#include "support/fault_file.h"
#include "support/temp_dir.h"

namespace qbx::driver {
namespace {

using enum fileaccess::DriverOp;
using testing::kReadOnlyDenyNone;
using testing::kReadWriteDenyNone;
using testing::kReadWriteDenyWrite;
using testing::TestFile;

class CallEdgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fileaccess::clearError();
    fileaccess::stringStack().clear();
    file_.setName(temp_.file("DATA"));
    file_.call(kCreate);
    ASSERT_EQ(fileaccess::ERRORCODE(), 0);
  }

  void open(std::int32_t mode) {
    file_.call(kOpen, mode);
    ASSERT_EQ(fileaccess::ERRORCODE(), 0);
  }

  void add(const std::string& name, std::int32_t number) {
    file_.setFields(name, number, "C");
    file_.call(kAdd);
    ASSERT_EQ(fileaccess::ERRORCODE(), 0);
  }

  support::TempDir temp_;
  TestFile file_;
};

TEST_F(CallEdgesTest, SilentRefusalsKeepTheErrorOfTheCallBefore) {
  open(kReadWriteDenyNone);
  file_.call(kNext);  // before any SET
  ASSERT_EQ(fileaccess::ERRORCODE(), 33);
  for (const auto op : {kCommit, kRollback, kUnlock}) {
    file_.call(op);
    EXPECT_EQ(fileaccess::ERRORCODE(), 33) << fileaccess::driverOpName(op);
    EXPECT_EQ(fileaccess::fileInError(), &file_.block());
  }
  // Refused for a flag that is set rather than one that is missing: a
  // second STREAM or LOCK.
  file_.call(kStream);
  file_.call(kLockFile);
  ASSERT_EQ(fileaccess::ERRORCODE(), 0);
  file_.call(kNext);
  ASSERT_EQ(fileaccess::ERRORCODE(), 33);
  for (const auto op : {kStream, kLockFile, kLockFileSec}) {
    file_.call(op, 1);
    EXPECT_EQ(fileaccess::ERRORCODE(), 33) << fileaccess::driverOpName(op);
  }
}

TEST_F(CallEdgesTest, NextGives33UntilTheNextSet) {
  open(kReadWriteDenyNone);
  add("one", 1);
  file_.call(kNext);
  EXPECT_EQ(fileaccess::ERRORCODE(), 33);
  file_.call(kSetFile);
  file_.call(kNext);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(file_.name(), "one");
  for (int i = 0; i < 2; ++i) {
    file_.call(kNext);
    EXPECT_EQ(fileaccess::ERRORCODE(), 33);
  }
  file_.call(kSetFile);
  file_.call(kNext);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
}

TEST_F(CallEdgesTest, ACurrentRecordIsTestedBeforeWriteAccess) {
  open(kReadWriteDenyNone);
  add("one", 1);
  file_.call(kClose);
  open(kReadOnlyDenyNone);
  file_.call(kPut);
  EXPECT_EQ(fileaccess::ERRORCODE(), 33);
  file_.call(kSetFile);
  file_.call(kNext);
  ASSERT_EQ(fileaccess::ERRORCODE(), 0);
  file_.call(kPut);
  EXPECT_EQ(fileaccess::ERRORCODE(), 5);
  file_.call(kAdd);
  EXPECT_EQ(fileaccess::ERRORCODE(), 5);
}

TEST_F(CallEdgesTest, BuildOnASharedFileNeedsExclusiveAccess) {
  open(kReadWriteDenyNone);
  file_.call(kBuildFile);
  EXPECT_EQ(fileaccess::ERRORCODE(), 63);
}

TEST_F(CallEdgesTest, RefusedEndTestsReturnOneAndBlankPositionsGive35) {
  open(kReadWriteDenyNone);
  EXPECT_EQ(file_.call(kEof), 1);
  EXPECT_EQ(fileaccess::ERRORCODE(), 33);
  EXPECT_EQ(file_.call(kBof), 1);
  file_.callWithText(kResetFile, "    ");
  EXPECT_EQ(fileaccess::ERRORCODE(), 35);
  file_.callWithText(kRegetFile, "");
  EXPECT_EQ(fileaccess::ERRORCODE(), 35);
  EXPECT_TRUE(fileaccess::stringStack().empty());
}

TEST_F(CallEdgesTest, QueriesKeepAnEarlierErrorAndReadsClearIt) {
  open(kReadWriteDenyNone);
  add("one", 1);
  file_.call(kSetFile);
  file_.call(kNext);
  file_.call(kNext);
  ASSERT_EQ(fileaccess::ERRORCODE(), 33);
  EXPECT_EQ(file_.call(kRecordsFile), 1);
  EXPECT_EQ(fileaccess::ERRORCODE(), 33);
  file_.call(kSetFile);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);  // SET clears
  file_.call(kNext);
  file_.call(kNext);
  ASSERT_EQ(fileaccess::ERRORCODE(), 33);
  file_.call(kSetFile);
  file_.call(kNext);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  fileaccess::postError(40);
  EXPECT_NE(file_.call(kPointerFile), 0);
  EXPECT_EQ(fileaccess::ERRORCODE(), 40);
}

// An internal error of the store in the middle of NEXT: a failed read of the
// file header, which a shared open reads at the start of every access.
class DamagedFileTest : public CallEdgesTest {
 protected:
  void damage() {
    support::FaultFile faults;
    faults.failRead(1);
    file_.call(kNext);
  }
};

TEST_F(DamagedFileTest, AfterAnInternalErrorOnlyCloseAndNameRun) {
  open(kReadWriteDenyNone);
  add("one", 1);
  file_.call(kSetFile);
  damage();
  EXPECT_EQ(fileaccess::ERRORCODE(), 90);
  EXPECT_EQ(fileaccess::fileInError(), &file_.block());
  const auto code = std::string(fileaccess::driverErrorCode());
  EXPECT_EQ(code.substr(0, code.find(' ')), "2277");
  EXPECT_EQ(std::string(fileaccess::driverErrorText()).substr(0, 32),
            "Possible data corruption in file");

  fileaccess::clearError();
  for (const auto op : {kNext, kRecordsFile, kAdd}) {
    file_.call(op);
    EXPECT_EQ(fileaccess::ERRORCODE(), 90) << fileaccess::driverOpName(op);
    EXPECT_EQ(std::string(fileaccess::driverErrorCode()).substr(0, 4), "2277");
  }
  file_.call(kName);
  EXPECT_EQ(TestFile::popText(), temp_.file("DATA.QBX"));
  file_.call(kClose);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_FALSE(file_.attached());

  // The next OPEN starts clean and finds the committed record.
  open(kReadWriteDenyNone);
  file_.call(kSetFile);
  file_.call(kNext);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(file_.name(), "one");
}

TEST_F(DamagedFileTest, TheTrapLetsGoOfTheStoresLocks) {
  // The child is made before anything is open, so that it shares no open
  // file with this process; it writes once told to.
  const std::string name = temp_.file("DATA");
  support::ChildProcess child([&](support::ChildChannel& channel) {
    if (!channel.expect('w', std::chrono::seconds(20))) return 1;
    TestFile writer;
    writer.setName(name);
    writer.call(kOpen, kReadWriteDenyNone);
    if (fileaccess::ERRORCODE() != 0) return 2;
    writer.setFields("from child", 2, "C");
    writer.call(kAdd);
    if (fileaccess::ERRORCODE() != 0) return 3;
    writer.call(kClose);
    return fileaccess::ERRORCODE() == 0 ? 0 : 4;
  });
  open(kReadWriteDenyNone);
  add("one", 1);
  file_.call(kSetFile);
  damage();
  ASSERT_EQ(fileaccess::ERRORCODE(), 90);
  // The file is still open here, marked; the other program can commit.
  child.channel().send('w');
  const support::ChildStatus status = child.wait(std::chrono::seconds(20));
  EXPECT_TRUE(status.exitedWith(0)) << status.describe();
  file_.call(kClose);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
}

// The trap forgets what the store had changed when the internal error cut
// an ADD short: the file holds the state before the ADD or, when the cut
// came after the commit's point of no return, the one after it; never a
// part of it. Two declarations of one file share its store, so a commit
// made through the second would write a half-made ADD of the first unless
// the trap had abandoned it. Every read of the ADD fails in turn, on a file
// large enough that the ADD reads several pages, until an ADD reads less
// than the failing read.
class AbandonedChangesTest : public CallEdgesTest {
 protected:
  // The records as file order, the name key and the counters see them; all
  // four must agree. Returns their number.
  void expectConsistent(std::size_t expected) { EXPECT_EQ(consistentCount(), expected); }
  std::size_t consistentCount() {
    TestFile reader;
    reader.setName(temp_.file("DATA"));
    reader.call(kOpen, kReadWriteDenyNone);
    if (fileaccess::ERRORCODE() != 0) {
      ADD_FAILURE() << "OPEN gave " << fileaccess::ERRORCODE();
      return 0;
    }
    std::size_t inFileOrder = 0;
    reader.call(kSetFile);
    for (reader.call(kNext); fileaccess::ERRORCODE() == 0; reader.call(kNext)) ++inFileOrder;
    std::size_t inKeyOrder = 0;
    reader.call(kSetKey, reader.nameKey());
    for (reader.call(kNext); fileaccess::ERRORCODE() == 0; reader.call(kNext)) ++inKeyOrder;
    EXPECT_EQ(inKeyOrder, inFileOrder);
    EXPECT_EQ(static_cast<std::size_t>(reader.call(kRecordsFile)), inFileOrder);
    EXPECT_EQ(static_cast<std::size_t>(reader.call(kRecordsKey, reader.nameKey())), inFileOrder);
    EXPECT_EQ(static_cast<std::size_t>(reader.call(kRecordsKey, reader.codeKey())), inFileOrder);
    return inFileOrder;
  }
};

TEST_F(AbandonedChangesTest, ACommitThroughAnotherTableWritesNothingOfTheCutOperation) {
  constexpr int kInitial = 300;
  open(kReadWriteDenyNone);
  file_.call(kStream);
  for (int i = 0; i < kInitial; ++i) {
    file_.setFields("rec" + std::to_string(i), i, std::to_string(i % 37));
    file_.call(kAdd);
    ASSERT_EQ(fileaccess::ERRORCODE(), 0);
  }
  file_.call(kClose);
  ASSERT_EQ(fileaccess::ERRORCODE(), 0);

  std::size_t records = kInitial;
  int cut = 0;
  for (int failing = 1; failing < 200; ++failing) {
    SCOPED_TRACE("read " + std::to_string(failing) + " fails");
    TestFile first;
    TestFile second;
    for (TestFile* f : {&first, &second}) {
      f->setName(temp_.file("DATA"));
      f->call(kOpen, kReadWriteDenyNone);
      ASSERT_EQ(fileaccess::ERRORCODE(), 0);
    }
    int reads = 0;
    {
      support::FaultFile faults;
      faults.failRead(failing);
      first.setFields("cut" + std::to_string(failing), failing, "Z" + std::to_string(failing));
      first.call(kAdd);
      reads = faults.reads();
    }
    const int result = fileaccess::ERRORCODE();
    if (result == 0) {
      ++records;
      if (reads < failing) break;  // the whole ADD read less: every read was cut
      continue;
    }
    ASSERT_EQ(result, 90);
    ++cut;
    second.setFields("after" + std::to_string(failing), failing, "Y");
    second.call(kAdd);
    ASSERT_EQ(fileaccess::ERRORCODE(), 0);
    ++records;
    first.call(kClose);
    EXPECT_EQ(fileaccess::ERRORCODE(), 0);
    second.call(kClose);
    ASSERT_EQ(fileaccess::ERRORCODE(), 0);
    // A read that fails once the ADD's commit has pointed the file at its
    // log (clearing the log reads the header again) ends the ADD with 90
    // too, but the file then holds its new state, complete.
    const std::size_t now = consistentCount();
    EXPECT_TRUE(now == records || now == records + 1)
        << now << " records, " << records << " expected";
    records = now;
  }
  EXPECT_GT(cut, 1) << "the ADD never read more than one page";
  expectConsistent(records);
}

}  // namespace
}  // namespace qbx::driver
