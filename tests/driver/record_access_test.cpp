// Record access through the file access layer: sequences, reads by number,
// key and position, writes, the queries and CLEAR.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "support/temp_dir.h"

namespace qbx::driver {
namespace {

using enum fileaccess::DriverOp;
using testing::kReadWriteDenyNone;
using testing::kRecordLength;
using testing::TestFile;

// Each test gets a freshly created DATA file, opened read-write and deny-none, with the error
// state and string stack cleared first. This keeps every ERRORCODE check and popText limited to
// the test's own calls.
class RecordAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fileaccess::clearError();
    fileaccess::stringStack().clear();
    file_.setName(temp_.file("DATA"));
    // CREATE must succeed before OPEN; ASSERT_EQ inside SetUp ends the test early when either step
    // fails.
    file_.call(kCreate);
    ASSERT_EQ(fileaccess::ERRORCODE(), 0);
    file_.call(kOpen, kReadWriteDenyNone);
    ASSERT_EQ(fileaccess::ERRORCODE(), 0);
  }

  // Adds records "r1", "r2", ... with numbers 1, 2, ... and codes from the
  // list; returns their record numbers.
  std::vector<std::int32_t> addAll(const std::vector<std::string>& codes) {
    // A test keeps the numbers kPointerFile reports right after each ADD, since later reads by
    // number need them. The name is "r" plus the position counted from 1, so codes {"B","A"} give
    // r1 with number 1 and r2 with number 2.
    std::vector<std::int32_t> numbers;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      file_.setFields("r" + std::to_string(i + 1), static_cast<std::int32_t>(i + 1), codes[i]);
      file_.call(kAdd);
      EXPECT_EQ(fileaccess::ERRORCODE(), 0);
      numbers.push_back(file_.call(kPointerFile));
    }
    return numbers;
  }

  // Reads the rest of the sequence: the names in order.
  std::vector<std::string> readAll(fileaccess::DriverOp step = kNext) {
    std::vector<std::string> names;
    // The loop stops at the first non-zero ERRORCODE, and that code must be 33, which is how a
    // sequence reports its end. Any other error fails the test and still returns the names read so
    // far.
    for (;;) {
      file_.call(step);
      if (fileaccess::ERRORCODE() != 0) break;
      names.push_back(file_.name());
    }
    EXPECT_EQ(fileaccess::ERRORCODE(), 33);
    return names;
  }

  support::TempDir temp_;
  TestFile file_;
};

using Names = std::vector<std::string>;

// On an empty table both EOF and BOF are 1 straight after SET, and the first NEXT already ends
// with 33.
TEST_F(RecordAccessTest, AnEmptyTableEndsAtOnce) {
  file_.call(kSetFile);
  EXPECT_EQ(file_.call(kEof), 1);
  EXPECT_EQ(file_.call(kBof), 1);
  file_.call(kNext);
  EXPECT_EQ(fileaccess::ERRORCODE(), 33);
}

TEST_F(RecordAccessTest, FileOrderInBothDirections) {
  addAll({"A", "B", "C"});
  file_.call(kSetFile);
  EXPECT_EQ(file_.call(kEof), 0);
  EXPECT_EQ(readAll(), (Names{"r1", "r2", "r3"}));
  file_.call(kSetFile);
  EXPECT_EQ(readAll(kPrevious), (Names{"r3", "r2", "r1"}));
}

// A number of 0 or -3 starts at the beginning, as SET does. numbers[1] starts at that record, so
// the read begins with r2.
TEST_F(RecordAccessTest, SetFilePtrBelowOneIsSetFile) {
  const auto numbers = addAll({"A", "B", "C"});
  for (const std::int32_t n : {0, -3}) {
    file_.call(kSetFilePtr, n);
    EXPECT_EQ(readAll(), (Names{"r1", "r2", "r3"})) << n;
  }
  file_.call(kSetFilePtr, numbers[1]);
  EXPECT_EQ(readAll(), (Names{"r2", "r3"}));
}

// Codes B,A,B,A sort as A (r2, r4) then B (r1, r3), so equal values follow record number order.
// QUERY_KEY reports 2 while codeKey is current and 0 once SET returns to file order.
TEST_F(RecordAccessTest, KeyOrderAndReadsByKey) {
  addAll({"B", "A", "B", "A"});
  file_.call(kSetKey, file_.codeKey());
  EXPECT_EQ(readAll(), (Names{"r2", "r4", "r1", "r3"}));
  EXPECT_EQ(file_.call(kQueryKey), 2);
  // A DUP key finds the lowest record number among equal values.
  file_.setFields("", 0, "B");
  file_.call(kGetFileKey, file_.codeKey());
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(file_.name(), "r1");
  file_.setFields("r3", 0, "");
  file_.call(kGetFileKey, file_.nameKey());
  EXPECT_EQ(file_.number(), 3);
  file_.setFields("none", 0, "");
  file_.call(kGetFileKey, file_.nameKey());
  EXPECT_EQ(fileaccess::ERRORCODE(), 35);
  file_.call(kSetFile);
  EXPECT_EQ(file_.call(kQueryKey), 0);
}

// Reading a missing number gives 35. The buffer still holds r1 from the read by key just before
// it.
TEST_F(RecordAccessTest, GetByNumber) {
  const auto numbers = addAll({"A", "B"});
  file_.call(kGetFilePtr, numbers[1]);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(file_.name(), "r2");
  file_.call(kGetKeyPtr, file_.nameKey(), numbers[0]);
  EXPECT_EQ(file_.name(), "r1");
  file_.call(kGetFilePtr, numbers[1] + 100);
  EXPECT_EQ(fileaccess::ERRORCODE(), 35);
  EXPECT_EQ(file_.name(), "r1") << "a failed read leaves the buffer as it was";
}

// After two NEXTs the current record is r2. The file position is 4 bytes; the name-key position is
// 24 bytes.
TEST_F(RecordAccessTest, PositionsReadTheSameRecordAgain) {
  addAll({"A", "B", "C"});
  file_.call(kSetFile);
  file_.call(kNext);
  file_.call(kNext);
  file_.call(kPositionFile);
  const std::string filePosition = TestFile::popText();
  ASSERT_EQ(filePosition.size(), 4u);
  file_.call(kPositionKey, file_.nameKey());
  const std::string keyPosition = TestFile::popText();
  ASSERT_EQ(keyPosition.size(), 4u + 20u);

  // This NEXT moves past r2. RESET and then NEXT must return r2 again, which shows the saved
  // position is really used.
  file_.call(kNext);
  file_.callWithText(kResetFile, filePosition);
  EXPECT_EQ(readAll(), (Names{"r2", "r3"}));
  file_.callWithText(kResetKey, keyPosition, file_.nameKey());
  EXPECT_EQ(readAll(), (Names{"r2", "r3"}));
  file_.callWithText(kRegetFile, filePosition);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(file_.name(), "r2");
  // Reading some other record first means the name check after REGET proves a real read from
  // keyPosition.
  file_.call(kGetFilePtr, 0);  // anything else
  file_.callWithText(kRegetKey, keyPosition, file_.nameKey());
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(file_.name(), "r2");
}

// A cut key position finds no record with REGET (35), and neither does a single-byte file
// position. RESET with two bytes only sets the start and reports no error.
TEST_F(RecordAccessTest, ShortPositionTextsArePaddedAndFindNothing) {
  addAll({"A"});
  file_.call(kSetFile);
  file_.call(kNext);
  file_.call(kPositionKey, file_.nameKey());
  const std::string keyPosition = TestFile::popText();
  // Cut inside the record number and inside the key value.
  file_.callWithText(kRegetKey, keyPosition.substr(0, 6), file_.nameKey());
  EXPECT_EQ(fileaccess::ERRORCODE(), 35);
  file_.callWithText(kRegetFile, std::string("\x7f", 1));
  EXPECT_EQ(fileaccess::ERRORCODE(), 35);
  file_.callWithText(kResetKey, keyPosition.substr(0, 2), file_.nameKey());
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
}

TEST_F(RecordAccessTest, AShortFilePositionEndsInZeroBytes) {
  // Records up to one whose number ends in a zero byte, and one beyond it:
  // that record's position cut before its last byte still names it.
  file_.call(kStream);
  auto addNamed = [&](const std::string& name) {
    file_.setFields(name, 1, "A");
    file_.call(kAdd);
    EXPECT_EQ(fileaccess::ERRORCODE(), 0);
    return file_.call(kPointerFile);
  };
  std::int32_t number = 0;
  // number == 0 lets the first pass run, and the loop stops at the first number divisible by 256,
  // or after 300 adds. If numbers start at 1, record 256 ends it after 256 adds; the ASSERT
  // catches the case where none was reached.
  for (int i = 0; i < 300 && (number == 0 || number % 256 != 0); ++i) {
    number = addNamed("n" + std::to_string(i));
  }
  ASSERT_EQ(number % 256, 0);
  const std::int32_t beyond = addNamed("beyond");
  file_.call(kGetFilePtr, number);
  const std::string named = file_.name();
  file_.call(kPositionFile);
  const std::string position = TestFile::popText();
  ASSERT_EQ(position.size(), 4u);
  // The asserted last byte is zero, so cutting it off and padding the text with zero bytes must
  // give back the same position.
  ASSERT_EQ(position[3], '\0');
  const std::string cut = position.substr(0, 3);

  // The read moves away to "beyond" first, so the REGET and RESET below must find the named record
  // from the cut text alone.
  file_.call(kGetFilePtr, beyond);
  file_.callWithText(kRegetFile, cut);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(file_.name(), named);
  file_.call(kGetFilePtr, beyond);
  file_.callWithText(kResetFile, cut);
  file_.call(kNext);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(file_.name(), named);
}

TEST_F(RecordAccessTest, SkipMovesWithoutReading) {
  addAll({"A", "B", "C", "D"});
  file_.call(kSetFile);
  // SKIP 2 from the start passes r1 and r2 without reading them. SKIP 10 past four records reports
  // no error, but the NEXT after it ends with 33.
  file_.call(kSkip, 2);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(readAll(), (Names{"r3", "r4"}));
  file_.call(kSetFile);
  file_.call(kSkip, 10);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  file_.call(kNext);
  EXPECT_EQ(fileaccess::ERRORCODE(), 33);
}

// ADD of the existing name r1 fails with 40 and the count stays at 2. PUT then renames r1, so name
// order puts r2 before "renamed".
TEST_F(RecordAccessTest, WritesKeepTheKeys) {
  const auto numbers = addAll({"A", "B"});
  // ADD of an existing unique value fails and changes nothing.
  file_.setFields("r1", 9, "Z");
  file_.call(kAdd);
  EXPECT_EQ(fileaccess::ERRORCODE(), 40);
  EXPECT_EQ(file_.call(kRecordsFile), 2);

  file_.call(kGetFilePtr, numbers[0]);
  file_.setFields("renamed", 1, "A");
  file_.call(kPut);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  file_.call(kSetKey, file_.nameKey());
  EXPECT_EQ(readAll(), (Names{"r2", "renamed"}));

  file_.call(kGetFilePtr, numbers[1]);
  file_.call(kDelete);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(file_.call(kRecordsFile), 1);
  EXPECT_EQ(file_.call(kRecordsKey, file_.nameKey()), 1);
  // DELETE leaves no current record, so PUT fails with 33. PUT_FILE_PTR writes by number without
  // one, but fails for the deleted number.
  file_.call(kPut);
  EXPECT_EQ(fileaccess::ERRORCODE(), 33) << "no current record after DELETE";

  file_.setFields("by number", 5, "Q");
  file_.call(kPutFilePtr, numbers[0]);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  file_.call(kGetFilePtr, numbers[0]);
  EXPECT_EQ(file_.name(), "by number");
  file_.call(kPutFilePtr, numbers[1]);
  EXPECT_EQ(fileaccess::ERRORCODE(), 33) << "record 2 is gone";
}

// APPEND stores the record (the count is 1) but leaves it non-current, so the following PUT gets
// 33.
TEST_F(RecordAccessTest, AppendDoesNotMakeItsRecordCurrentForTheRules) {
  file_.setFields("app", 1, "A");
  file_.call(kAppend);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  file_.call(kPut);
  EXPECT_EQ(fileaccess::ERRORCODE(), 33);
  EXPECT_EQ(file_.call(kRecordsFile), 1);
}

// After ADD, BYTES gives one record length and after DELETE two. DUPLICATE compares the buffer
// with the other records through unique keys only: its own record does not count, a buffer named
// "r2" matches, and the DUP code key never matches.
TEST_F(RecordAccessTest, BytesAndDuplicate) {
  const auto numbers = addAll({"A", "B", "C"});
  EXPECT_EQ(file_.call(kBytes), static_cast<std::int32_t>(kRecordLength)) << "after ADD";
  file_.call(kGetFilePtr, numbers[0]);
  EXPECT_EQ(file_.call(kDuplicate), 0) << "the record itself is no duplicate";
  EXPECT_EQ(file_.call(kDuplicateKey, file_.nameKey()), 0);
  file_.setFields("r2", 1, "A");
  EXPECT_EQ(file_.call(kDuplicate), 1);
  EXPECT_EQ(file_.call(kDuplicateKey, file_.nameKey()), 1);
  EXPECT_EQ(file_.call(kDuplicateKey, file_.codeKey()), 0) << "a DUP key never duplicates";
  file_.call(kGetFilePtr, numbers[0]);
  file_.call(kDelete);
  EXPECT_EQ(file_.call(kBytes), static_cast<std::int32_t>(2 * kRecordLength));
}

TEST_F(RecordAccessTest, EmptyKeepsTheTableUsable) {
  addAll({"A", "B"});
  file_.call(kClose);
  // The numbers are taken from the file: after EMPTY the next ADD from addAll is named r1 again,
  // with count 1.
  file_.call(kOpen, 0x22);  // EMPTY needs exclusive access
  ASSERT_EQ(fileaccess::ERRORCODE(), 0);
  file_.call(kEmpty);
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(file_.call(kRecordsFile), 0);
  addAll({"C"});
  EXPECT_EQ(file_.call(kRecordsFile), 1);
  file_.call(kSetKey, file_.nameKey());
  EXPECT_EQ(readAll(), (Names{"r1"}));
  // The table's and the keys' status records were written again: they
  // count what was added after EMPTY, also once the file is opened anew.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "before CLOSE" : "after OPEN");
    EXPECT_EQ(file_.call(kRecordsKey, file_.nameKey()), 1);
    EXPECT_EQ(file_.call(kRecordsKey, file_.codeKey()), 1);
    file_.call(kClose);
    file_.call(kOpen, kReadWriteDenyNone);
    ASSERT_EQ(fileaccess::ERRORCODE(), 0);
    EXPECT_EQ(file_.call(kRecordsFile), 1);
    file_.call(kSetKey, file_.codeKey());
    EXPECT_EQ(readAll(), (Names{"r1"}));
  }
}

// CLEAR 0 blanks the text and sets the number to 0. CLEAR 1 fills with the highest values
// (INT_MAX, first byte 0xFF), and CLEAR -1 with the lowest (INT_MIN, first byte 0x00).
TEST_F(RecordAccessTest, ClearModes) {
  auto number = [&] { return file_.number(); };
  file_.setFields("x", 7, "C");
  file_.call(kClear, 0);
  EXPECT_EQ(file_.name(), "");
  EXPECT_EQ(number(), 0);
  EXPECT_EQ(file_.record()[24], ' ');
  file_.call(kClear, 1);
  EXPECT_EQ(number(), INT_MAX);
  EXPECT_EQ(file_.record()[0], 0xFF);
  file_.call(kClear, -1);
  EXPECT_EQ(number(), INT_MIN);
  EXPECT_EQ(file_.record()[0], 0x00);
}

}  // namespace
}  // namespace qbx::driver
