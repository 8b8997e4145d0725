// Driver strings sent with SEND: REGISTER, the transaction control file
// name (process-wide), FULLBUILD, the next table of a file, the table's
// flags value kept in its file, and the letter-case rules of each.
#include <gtest/gtest.h>

#include <string>

#include "driver_fixture.h"
#include "fileaccess/error_state.h"
#include "fileaccess/string_stack.h"
#include "qbx/driver/driver_descriptor.h"
#include "qbx/store/transaction.h"
#include "support/temp_dir.h"

namespace qbx::driver {
namespace {

using enum fileaccess::DriverOp;
using fileaccess::ERRORCODE;
using testing::kReadOnlyDenyNone;
using testing::kReadWriteDenyNone;
using testing::TestFile;

// Pushes the command onto the shared string stack, runs SEND on the file and pops the text the
// driver leaves there, so each call returns the reply to that one command.
std::string send(TestFile& file, const std::string& command) {
  fileaccess::stringStack().push(command);
  file.call(kSend);
  return TestFile::popText();
}

std::string getProperty(TestFile& file, const std::string& property) {
  fileaccess::stringStack().push(property);
  file.call(kGetProperty, 0);
  return TestFile::popText();
}

class SendStringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fileaccess::clearError();
    fileaccess::stringStack().clear();
    clearControlFile();
  }
  void TearDown() override { clearControlFile(); }
  static void clearControlFile() {
    // Each set moves the current path into previousControlFilePath, as the TCF test shows after
    // "set TCF=", so two empty sets clear both the current and the previous path.
    store::driverTransaction().setControlFilePath({});
    store::driverTransaction().setControlFilePath({});
  }
  // An ASSERT failure here returns from this helper only, not from the calling test.
  void createAndOpen(TestFile& file, const std::string& name, std::int32_t mode) {
    file.setName(name);
    file.call(kCreate);
    ASSERT_EQ(ERRORCODE(), 0);
    file.call(kOpen, mode);
    ASSERT_EQ(ERRORCODE(), 0);
  }
  support::TempDir temp_;
};

TEST_F(SendStringsTest, FullBuildSwitchesWithLetterCaseIgnored) {
  TestFile file;
  file.setName(temp_.file("FULL"));
  // Sent on the closed file: the state lives on into OPEN.
  EXPECT_EQ(send(file, "FULLBUILD=on"), "OFF");
  // Every reply is the state before the command: the set above answered OFF, and this bare query
  // now reads ON.
  EXPECT_EQ(send(file, "FULLBUILD"), "ON");
  file.call(kCreate);
  ASSERT_EQ(ERRORCODE(), 0);
  // CREATE discarded the state.
  EXPECT_EQ(send(file, "fullbuild"), "OFF");
  EXPECT_EQ(send(file, "fullbuild=On and more"), "OFF");
  file.call(kOpen, kReadWriteDenyNone);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(send(file, "FullBuild"), "ON");
  // While FULLBUILD is on, property 29232 reads "1"; the loop below expects an empty text when it
  // is off.
  EXPECT_EQ(getProperty(file, "29232"), "1");

  struct Case {
    const char* command;
    const char* reply;  // the state before
    bool onAfter;
  };
  // Rows run in order, each reply being the state the row before left: ON in any letter case
  // switches it on, "O" or nothing after the equals sign switches it off, FULLBUILDON leaves it
  // off, and a command not starting with the word, even by one blank, gets an empty reply.
  for (const Case& c : {Case{"FULLBUILD=OFF", "ON", false}, Case{"FULLBUILD=oN", "OFF", true},
                        Case{"FULLBUILD=O", "ON", false}, Case{"FULLBUILD=ON", "OFF", true},
                        Case{"FULLBUILD=", "ON", false}, Case{"FULLBUILDON", "OFF", false},
                        Case{"FULLBUIL=ON", "", false}, Case{" FULLBUILD=ON", "", false}}) {
    EXPECT_EQ(send(file, c.command), c.reply) << c.command;
    EXPECT_EQ(getProperty(file, "29232"), c.onAfter ? "1" : "") << c.command;
  }
}

TEST_F(SendStringsTest, ControlFileNameIsProcessWide) {
  TestFile first;
  TestFile second;
  first.setName(temp_.file("ONE"));
  second.setName(temp_.file("TWO"));
  const std::string a = temp_.file("a.tcf");
  const std::string b = temp_.file("b.tcf");
  EXPECT_EQ(send(first, "TCF"), "");
  EXPECT_EQ(send(first, "TCF=" + a), "");
  // The second file reads the path the first one set, since there is one path per process.
  EXPECT_EQ(send(second, "TCF"), a);
  // Letter case counts for TCF.
  EXPECT_EQ(send(second, "tcf=" + b), "");
  EXPECT_EQ(send(second, "TCF"), a);
  // TCF anywhere in the command; only an equals sign right after it sets.
  EXPECT_EQ(send(second, "set TCF=" + b), a);
  EXPECT_EQ(store::driverTransaction().controlFilePath(), b);
  EXPECT_EQ(store::driverTransaction().previousControlFilePath(), a);
  // A blank instead of an equals sign makes this a query, so b stays.
  EXPECT_EQ(send(first, "TCF " + a), b);
  EXPECT_EQ(store::driverTransaction().controlFilePath(), b);
  // An empty name leaves none.
  EXPECT_EQ(send(first, "TCF="), b);
  EXPECT_EQ(send(first, "TCF"), "");
  EXPECT_EQ(store::driverTransaction().previousControlFilePath(), b);
}

TEST_F(SendStringsTest, RegisterGivesTheDescriptorAndLeavesNoStateOnAClosedFile) {
  TestFile file;
  file.setName(temp_.file("REG"));
  const auto address = reinterpret_cast<std::uintptr_t>(&driverDescriptor());
  fileaccess::stringStack().push("REGISTER   ");
  const int result = file.call(kSend);
  EXPECT_EQ(TestFile::popText(), std::to_string(address));
  // The int result can hold the address only when it fits in 31 bits, so it is compared just then.
  if (address <= 0x7FFFFFFF) {
    EXPECT_EQ(static_cast<std::uintptr_t>(result), address);
  }
  // REGISTER answers without attaching a closed file, whereas after the lowercase command below
  // the file is attached.
  EXPECT_FALSE(file.attached());
  // The runtime's comparison counts letter case.
  EXPECT_EQ(send(file, "register"), "");
  EXPECT_TRUE(file.attached());
  EXPECT_EQ(send(file, "HELLO"), "");
}

TEST_F(SendStringsTest, NextTableNamesTheFilesTablesInOrder) {
  const std::string path = temp_.file("MULTI");
  TestFile beta;
  TestFile alpha;
  createAndOpen(beta, path + "\\!beta", kReadWriteDenyNone);
  createAndOpen(alpha, path + "\\!Alpha", kReadWriteDenyNone);
  // The first reply names the table that sorts first, in upper case, though beta was created
  // first.
  EXPECT_EQ(send(beta, "PNM="), "ALPHA");
  EXPECT_EQ(send(beta, "PNM=ALPHA"), "BETA");
  EXPECT_EQ(send(alpha, "PNM=alpha  "), "BETA");
  // "AL" names no table; the reply is the first table sorting after it.
  EXPECT_EQ(send(alpha, "PNM=AL"), "ALPHA");
  EXPECT_EQ(send(alpha, "list PNM=B"), "BETA");
  EXPECT_EQ(send(alpha, "PNM=BETA"), "");
  // Runs of B sort between ALPHA and BETA at every length, up to names far past 260 characters.
  for (std::size_t n : {2, 100, 259, 260, 5000}) {
    EXPECT_EQ(send(alpha, "PNM=" + std::string(n, 'B')), "BETA") << n;
  }
  // Letter case counts for PNM=, and a FLAGS command is never a table query.
  EXPECT_EQ(send(alpha, "pnm="), "");
  EXPECT_EQ(send(alpha, "flags PNM="), "0");
  alpha.call(kClose);
  ASSERT_EQ(ERRORCODE(), 0);
  alpha.setName(path + "\\!ALPHA");
  EXPECT_EQ(send(alpha, "PNM="), "");
}

TEST_F(SendStringsTest, FlagsValueIsKeptInTheFile) {
  const std::string path = temp_.file("FLAGGED");
  {
    TestFile file;
    createAndOpen(file, path, kReadWriteDenyNone);
    EXPECT_EQ(send(file, "FLAGS"), "0");
    EXPECT_EQ(send(file, "Flags=42"), "0");
    EXPECT_EQ(send(file, "FLAGS"), "42");
    EXPECT_EQ(send(file, "flags=-7"), "42");
    EXPECT_EQ(send(file, "FLAGS"), "-7");
  }
  TestFile reader;
  reader.setName(path);
  EXPECT_EQ(send(reader, "FLAGS"), "");
  reader.call(kOpen, kReadOnlyDenyNone);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(send(reader, "FLAGS"), "-7");
  // A file opened for reading keeps the value.
  EXPECT_EQ(send(reader, "FLAGS=1"), "");
  // The refused set posts error 5, and the next successful SEND brings ERRORCODE back to 0.
  EXPECT_EQ(ERRORCODE(), 5);
  EXPECT_EQ(send(reader, "FLAGS"), "-7");
  EXPECT_EQ(ERRORCODE(), 0);
}

}  // namespace
}  // namespace qbx::driver
