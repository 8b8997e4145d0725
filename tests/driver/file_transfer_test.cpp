// RENAME and COPY of whole physical files: where the file goes, what is
// never replaced, and files that are held by another open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "platform/file.h"
#include "support/fault_file.h"
#include "support/temp_dir.h"

namespace qbx::driver {
namespace {

using enum fileaccess::DriverOp;
using testing::CurrentDirectory;
using testing::TestFile;

// Writes the bytes in binary mode, and std::ofstream truncates any file already at the path, so a
// test can overwrite a fixture file with new contents.
void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

// Reads the whole file in binary through its stream buffer, so the comparison sees every byte
// exactly as stored.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True for any entry that stat can reach, a directory included, so it only tells that the name is
// taken, not what kind of file it is.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Each test starts from a file cat.rcx holding "catalogue bytes" in a fresh temporary directory.
// temp_ is declared before cwd_, so the directory exists before it becomes the current one and
// outlives the change; relative names given to the driver then resolve inside it.
class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fileaccess::clearError();
    writeFile(temp_.file("cat.rcx"), "catalogue bytes");
  }

  support::TempDir temp_;
  CurrentDirectory cwd_{temp_.path()};
  TestFile file_;
};

// The new name " new \t" comes out as new.QBX: the white space is trimmed, the extension QBX is
// added to a name that has none, and the lower case of "new" is kept. The block is left unattached
// afterwards.
TEST_F(WholeFileTest, RenameMovesTheFileUnderItsNewFullName) {
  file_.setName("cat.rcx");
  file_.callWithText(kRename, " new \t");  // white space is dropped
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_FALSE(exists(temp_.file("cat.rcx")));
  EXPECT_EQ(readFile(temp_.file("new.QBX")), "catalogue bytes");  // letter case kept
  EXPECT_FALSE(file_.attached());
}

// A target that names an existing directory takes the file inside it under its own base name, with
// its own extension rcx and not QBX.
TEST_F(WholeFileTest, RenameIntoADirectoryKeepsTheBaseName) {
  ASSERT_EQ(::mkdir(temp_.file("archive").c_str(), 0700), 0);
  file_.setName("cat.rcx");
  file_.callWithText(kRename, "archive");
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(readFile(temp_.file("archive/cat.rcx")), "catalogue bytes");
}

// The refusal leaves both files as they were: neither name loses its bytes.
TEST_F(WholeFileTest, RenameNeverReplacesAnExistingFile) {
  writeFile(temp_.file("other.QBX"), "other bytes");
  file_.setName("cat.rcx");
  file_.callWithText(kRename, "other");
  EXPECT_NE(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(readFile(temp_.file("other.QBX")), "other bytes");
  EXPECT_EQ(readFile(temp_.file("cat.rcx")), "catalogue bytes");
}

// Unlike RENAME, COPY writes over an existing target ("old" becomes the catalogue bytes) and
// leaves the source in place.
TEST_F(WholeFileTest, CopyReplacesATargetAndKeepsTheSource) {
  writeFile(temp_.file("copy.QBX"), "old");
  file_.setName("cat.rcx");
  file_.callWithText(kCopy, "copy");
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(readFile(temp_.file("copy.QBX")), "catalogue bytes");
  EXPECT_EQ(readFile(temp_.file("cat.rcx")), "catalogue bytes");
}

// alias.QBX is a hard link to cat.rcx, so source and target are one file. COPY still reports 0,
// and the inode check with a link count of 2 shows that the alias was not replaced by a separate
// new file.
TEST_F(WholeFileTest, CopyOntoTheSameFileUnderAnotherNameCopiesNothing) {
  ASSERT_EQ(::link(temp_.file("cat.rcx").c_str(), temp_.file("alias.QBX").c_str()), 0);
  file_.setName("cat.rcx");
  file_.callWithText(kCopy, "alias");
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(readFile(temp_.file("cat.rcx")), "catalogue bytes");
  // The two names still name one file: nothing was copied over the link.
  struct stat source {};
  struct stat alias {};
  ASSERT_EQ(::stat(temp_.file("cat.rcx").c_str(), &source), 0);
  ASSERT_EQ(::stat(temp_.file("alias.QBX").c_str(), &alias), 0);
  EXPECT_EQ(source.st_ino, alias.st_ino);
  EXPECT_EQ(source.st_nlink, 2u);
}

TEST_F(WholeFileTest, AFileHeldByAnotherOpenIsNeitherMovedNorCopied) {
  platform::File holder;
  ASSERT_EQ(holder.open(temp_.file("cat.rcx"),
                        {platform::Access::kRead, platform::Share::kDenyNone, false, false}),
            0);
  file_.setName("cat.rcx");
  file_.callWithText(kRename, "moved");
  EXPECT_NE(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(readFile(temp_.file("cat.rcx")), "catalogue bytes");
  // Nor does the table-level attempt that follows leave a target behind.
  EXPECT_FALSE(exists(temp_.file("moved.QBX")));
  EXPECT_FALSE(exists(temp_.file("moved")));
}

// Tables moved and copied between and within physical files.
class TableTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fileaccess::clearError();
    fileaccess::stringStack().clear();
  }

  // Makes a table and adds each name with number 1 and code "C". The result of OPEN is not
  // asserted; a failed open shows up as a failure of the first ADD.
  void create(const std::string& name, const std::vector<std::string>& records) {
    TestFile file;
    file.setName(name);
    file.call(kCreate);
    ASSERT_EQ(fileaccess::ERRORCODE(), 0) << name;
    file.call(kOpen, testing::kReadWriteDenyNone);
    for (const std::string& r : records) {
      file.setFields(r, 1, "C");
      file.call(kAdd);
      ASSERT_EQ(fileaccess::ERRORCODE(), 0) << name;
    }
    file.call(kClose);
  }

  // The names of the records of a table in file order; empty with the OPEN
  // error in *error when it does not open.
  std::vector<std::string> contents(const std::string& name, int* error = nullptr) {
    TestFile file;
    file.setName(name);
    file.call(kOpen, testing::kReadWriteDenyNone);
    if (error != nullptr) *error = fileaccess::ERRORCODE();
    std::vector<std::string> names;
    // An OPEN error ends the read with no names; otherwise reading stops at the first nonzero
    // code, for example 33 after the last record.
    if (fileaccess::ERRORCODE() != 0) return names;
    file.call(kSetFile);
    for (;;) {
      file.call(kNext);
      if (fileaccess::ERRORCODE() != 0) break;
      names.push_back(file.name());
    }
    return names;
  }

  support::TempDir temp_;
  CurrentDirectory cwd_{temp_.path()};
};

using Names = std::vector<std::string>;

// Table names match without regard to case: "CAT\\!b" reaches table B. RENAME refuses it with 5
// and leaves B untouched, while COPY replaces B's records with A's and keeps A.
TEST_F(TableTransferTest, RenameOntoAnExistingTableGives5AndCopyReplacesIt) {
  create("CAT\\!A", {"a1", "a2"});
  create("CAT\\!B", {"b1"});
  TestFile file;
  file.setName("CAT\\!A");
  file.callWithText(kRename, "CAT\\!b");
  EXPECT_EQ(fileaccess::ERRORCODE(), 5);
  EXPECT_EQ(contents("CAT\\!B"), (Names{"b1"}));
  file.callWithText(kCopy, "CAT\\!b");
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(contents("CAT\\!B"), (Names{"a1", "a2"}));
  EXPECT_EQ(contents("CAT\\!A"), (Names{"a1", "a2"}));
}

// The target file DST does not exist beforehand and the table lands there as FILMS in upper case.
// Opening the old table then gives 2, while the other table of SRC keeps its record.
TEST_F(TableTransferTest, RenameMovesATableIntoAnotherFile) {
  create("SRC\\!MOVIES", {"m1", "m2"});
  create("SRC\\!OTHER", {"o1"});
  TestFile file;
  file.setName("SRC\\!MOVIES");
  file.callWithText(kRename, "DST\\!films");
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  EXPECT_EQ(contents("DST\\!FILMS"), (Names{"m1", "m2"}));
  int error = 0;
  EXPECT_TRUE(contents("SRC\\!MOVIES", &error).empty());
  EXPECT_EQ(error, 2);
  EXPECT_EQ(contents("SRC\\!OTHER"), (Names{"o1"}));
}

TEST_F(TableTransferTest, ARenameRefusedAsAWholeFileMovesTheTable) {
  // Both plain names: the whole-file move fails because the target exists,
  // so the table goes into the target file next to its table.
  create("ONE", {"x"});
  create("TWO\\!KEEP", {"k"});
  TestFile file;
  file.setName("ONE");
  file.callWithText(kRename, "TWO");
  EXPECT_EQ(fileaccess::ERRORCODE(), 0);
  // The bare name TWO now opens the moved table, which sits beside KEEP in the same file.
  EXPECT_EQ(contents("TWO"), (Names{"x"}));
  EXPECT_EQ(contents("TWO\\!KEEP"), (Names{"k"}));
}

// A refused or failed table-level transfer leaves no trace: the source as
// it was, and no target file that the transfer would have created.
struct FailedTransferCase {
  const char* what;
  fileaccess::DriverOp op;
  const char* source;
  bool otherLayout;  // the source declared with another record layout
  const char* newName;
  int expected;
  // A file, relative to the temporary directory, that must not exist once the transfer has failed.
  const char* absentFile;
};

TEST_F(TableTransferTest, ARefusedTransferCreatesNoTargetFile) {
  create("SRC\\!A", {"a1", "a2"});
  fileaccess::FieldDescWriter w;
  w.group("").string("T:NAME", 10).longField("T:NUMBER").endGroup();
  // The other layout is one group of a 10-character name and a long number. The block is given
  // recordLength 14 and no keys, and a transfer of table A under it is refused with 47.
  const std::vector<std::uint8_t> otherStream = w.finish().value();
  const FailedTransferCase cases[] = {
      {"RENAME of a missing file", kRename, "MISSING", false, "NEWFILE", 2, "NEWFILE.QBX"},
      {"COPY of a missing file", kCopy, "MISSING", false, "NEWFILE", 2, "NEWFILE.QBX"},
      {"RENAME of a missing table", kRename, "SRC\\!NOPE", false, "DST\\!X", 2, "DST.QBX"},
      {"COPY of a missing table", kCopy, "SRC\\!NOPE", false, "DST\\!X", 2, "DST.QBX"},
      {"COPY under another layout", kCopy, "SRC\\!A", true, "DST\\!X", 47, "DST.QBX"},
      {"RENAME under another layout", kRename, "SRC\\!A", true, "DST\\!X", 47, "DST.QBX"},
  };
  for (const FailedTransferCase& c : cases) {
    SCOPED_TRACE(c.what);
    {
      TestFile file;
      if (c.otherLayout) {
        file.block().recordDesc = otherStream.data();
        file.block().recordLength = 14;
        file.block().keyTable = nullptr;
        file.block().keyCount = 0;
      }
      file.setName(c.source);
      file.callWithText(c.op, c.newName);
      EXPECT_EQ(fileaccess::ERRORCODE(), c.expected);
      EXPECT_FALSE(file.attached());
    }
    // Checked once the TestFile has left its scope, so nothing the destroyed block might write
    // afterwards can create the file unseen.
    EXPECT_FALSE(exists(temp_.file(c.absentFile)));
    EXPECT_EQ(contents("SRC\\!A"), (Names{"a1", "a2"}));
  }
}

TEST_F(TableTransferTest, AFailedCommitRemovesANewTargetAndKeepsAnOldOne) {
  create("SRC\\!A", {"a1", "a2"});
  create("OLD\\!KEEP", {"k"});
  for (const auto op : {kCopy, kRename}) {
    for (const std::string target : {"NEW\\!B", "OLD\\!B"}) {
      SCOPED_TRACE(std::string(fileaccess::driverOpName(op)) + " to " + target);
      {
        TestFile file;
        file.setName("SRC\\!A");
        support::FaultFile faults;
        // The first write fails with ENOSPC, which the driver reports as 39. For each of COPY and
        // RENAME, a target in the new file NEW leaves no NEW.QBX behind, and a target in the
        // existing file OLD leaves OLD with KEEP only and no table B.
        faults.failWrite(1, ENOSPC, true);
        file.callWithText(op, target);
        EXPECT_EQ(fileaccess::ERRORCODE(), 39);
      }
      EXPECT_FALSE(exists(temp_.file("NEW.QBX")));
      EXPECT_EQ(contents("OLD\\!KEEP"), (Names{"k"}));
      int error = 0;
      EXPECT_TRUE(contents("OLD\\!B", &error).empty());
      EXPECT_EQ(error, 2);
      EXPECT_EQ(contents("SRC\\!A"), (Names{"a1", "a2"}));
    }
  }
}

}  // namespace
}  // namespace qbx::driver
