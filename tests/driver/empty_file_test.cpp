// A file of zero bytes through the driver: it is an empty QBX file that
// holds no table, so every open of a table in it finds none (2), and
// nothing is written to it, whatever the mode; CREATE makes the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver_fixture.h"
#include "support/temp_dir.h"

namespace qbx::driver {
namespace {

using enum fileaccess::DriverOp;
using fileaccess::ERRORCODE;
using testing::kReadOnlyDenyNone;
using testing::kReadWriteDenyNone;
using testing::kReadWriteDenyWrite;
using testing::TestFile;

class EmptyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fileaccess::clearError();
    fileaccess::stringStack().clear();
    std::ofstream(path_, std::ios::binary | std::ios::trunc);
    ASSERT_EQ(std::filesystem::file_size(path_), 0u);
  }

  support::TempDir temp_;
  std::string path_ = temp_.file("EMPTY.QBX");
};

TEST_F(EmptyFileTest, OpeningATableFindsNoneAndWritesNothing) {
  struct Case {
    const char* what;
    fileaccess::DriverOp op;
    std::int32_t mode;
    const char* table;  // appended to the file name
  };
  const Case cases[] = {
      {"OPEN read-write deny write", kOpen, kReadWriteDenyWrite, ""},
      {"OPEN read-write deny none", kOpen, kReadWriteDenyNone, ""},
      {"OPEN read-only deny none", kOpen, kReadOnlyDenyNone, ""},
      {"OPEN read-write deny all", kOpen, 0x12, ""},
      {"OPEN of a named table", kOpen, kReadWriteDenyNone, "\\!PEOPLE"},
      {"SHARE", kShare, kReadWriteDenyNone, ""},
      {"REMOVE", kRemove, 0, ""},
      {"BUILD of the closed file", kBuildFile, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fileaccess::clearError();
    TestFile file;
    file.setName(path_ + c.table);
    file.call(c.op, c.mode);
    EXPECT_EQ(ERRORCODE(), 2);
    EXPECT_EQ(std::filesystem::file_size(path_), 0u);
  }
}

TEST_F(EmptyFileTest, CreateMakesTheTableThatOpenThenFinds) {
  {
    TestFile file;
    file.setName(path_);
    file.call(kOpen, kReadWriteDenyNone);
    ASSERT_EQ(ERRORCODE(), 2);
    file.call(kCreate);
    ASSERT_EQ(ERRORCODE(), 0);
    file.call(kOpen, kReadWriteDenyNone);
    ASSERT_EQ(ERRORCODE(), 0);
    file.setFields("ANNA", 7, "C");
    file.call(kAdd);
    ASSERT_EQ(ERRORCODE(), 0);
    file.call(kClose);
    ASSERT_EQ(ERRORCODE(), 0);
  }
  TestFile reader;
  reader.setName(path_);
  reader.call(kOpen, kReadOnlyDenyNone);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(reader.call(kRecordsFile), 1);
  reader.call(kSetFile);
  reader.call(kNext);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(reader.name(), "ANNA");
  EXPECT_EQ(reader.number(), 7);
}

}  // namespace
}  // namespace qbx::driver
