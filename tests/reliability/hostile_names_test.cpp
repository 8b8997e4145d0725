// Hostile names and declarations, each case with the error the driver must
// give: names that are empty, of 259 to 261 characters, in missing
// directories, that are directories, devices or files that hold no QBX
// file; declarations at and one step beyond each limit of record length,
// key count, key length, memo size, group depth, field count and field
// types, and keys whose components name no usable field.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "declared_file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qbx::reliability {
namespace {

using enum fileaccess::DriverOp;

std::unique_ptr<DeclaredFile> plainFile() {
  fileaccess::FieldDescWriter w;
  w.group("").string("P:NAME", 20).longField("P:NUMBER").endGroup();
  return std::make_unique<DeclaredFile>(w.finish().value_or(std::vector<std::uint8_t>{}), 24,
                                        std::vector<KeyDecl>{{"P:NAMEKEY", 0, {1}}});
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A full name of exactly `length` characters in dir, ending in ".QBX":
// a subdirectory fills most of it, the base name the rest.
std::string nameOfLength(const std::string& dir, std::size_t length) {
  const std::string sub = dir + "/" + std::string(200, 'd');
  ::mkdir(sub.c_str(), 0755);
  const std::size_t fixed = sub.size() + 1 + 4;
  return sub + "/" + std::string(length - fixed, 'n') + ".QBX";
}

struct NameCase {
  const char* what;
  // Makes the name in the directory (and whatever the name needs).
  std::function<std::string(const std::string& dir)> name;
  int create;  // CREATE's error, or -1 when CREATE is not tried
  int open;    // OPEN's error afterwards
};

TEST(HostileNamesTest, EveryNameEndsWithItsError) {
  const std::vector<NameCase> cases = {
      {"empty name", [](const std::string&) { return std::string(); }, -1, 45},
      {"259 characters", [](const std::string& d) { return nameOfLength(d, 259); }, 0, 0},
      {"260 characters", [](const std::string& d) { return nameOfLength(d, 260); }, 45, 45},
      {"261 characters", [](const std::string& d) { return nameOfLength(d, 261); }, 45, 45},
      {"missing file", [](const std::string& d) { return d + "/MISSING.QBX"; }, -1, 2},
      {"missing table of a file",
       [](const std::string& d) {
         auto file = plainFile();
         file->setName(d + "/ONE.QBX");
         EXPECT_EQ(file->op(kCreate), 0);
         return d + "/ONE.QBX\\!OTHER";
       },
       -1, 2},
      {"missing directory", [](const std::string& d) { return d + "/no/such/dir/F.QBX"; }, 3, 3},
      {"a file used as a directory",
       [](const std::string& d) {
         writeText(d + "/plain", "x");
         return d + "/plain/F.QBX";
       },
       3, 3},
      {"a directory",
       [](const std::string& d) {
         ::mkdir((d + "/dir.d").c_str(), 0755);
         return d + "/dir.d";
       },
       5, 5},
      // A device is no file to keep data in: refused like a directory. (The
      // trailing dot keeps the name from taking the default extension.)
      {"/dev/null", [](const std::string&) { return std::string("/dev/null."); }, 5, 5},
      {"/dev/zero", [](const std::string&) { return std::string("/dev/zero."); }, 5, 5},
      // Without the dot the default extension names a file that is missing.
      {"/dev/null.QBX", [](const std::string&) { return std::string("/dev/null"); }, -1, 2},
      // An empty file is an empty store: it holds no table.
      {"an empty file",
       [](const std::string& d) {
         writeText(d + "/EMPTY.QBX", "");
         return d + "/EMPTY.QBX";
       },
       -1, 2},
      // A header of zeros, too short a header, and text are no QBX file.
      {"zeros",
       [](const std::string& d) {
         writeText(d + "/ZEROS.QBX", std::string(4096, '\0'));
         return d + "/ZEROS.QBX";
       },
       -1, 36},
      {"511 bytes",
       [](const std::string& d) {
         writeText(d + "/SHORT.QBX", std::string(511, 'q'));
         return d + "/SHORT.QBX";
       },
       -1, 36},
      {"a text file",
       [](const std::string& d) {
         std::string text;
         for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + " of some text\n";
         writeText(d + "/TEXT.QBX", text);
         return d + "/TEXT.QBX";
       },
       -1, 36},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    support::TempDir dir;
    fileaccess::clearError();
    const std::string name = c.name(dir.path());
    auto file = plainFile();
    file->setName(name);
    if (c.create >= 0) {
      EXPECT_EQ(file->op(kCreate), c.create);
    }
    EXPECT_EQ(file->op(kOpen, kReadWriteDenyNone), c.open);
    if (c.open == 0) {
      EXPECT_EQ(file->op(kClose), 0);
    }
    EXPECT_FALSE(file->block().driverState != nullptr && c.open != 0)
        << "a failed OPEN keeps no state";
  }
}

// What a child process reports: 0 when every check held, else the number of
// the first that did not; kCannotRun when the child could not set the
// situation up (no user to become, no mount namespace).
constexpr int kCannotRun = 77;

int firstFailure(std::initializer_list<std::pair<int, bool>> checks) {
  for (const auto& [number, held] : checks) {
    if (!held) return number;
  }
  return 0;
}

// A file the program may not write and a directory it may not create in.
// The permission bits bind every user but root: run as root, the checks run
// in a child that has become the user "nobody".
TEST(HostileNamesTest, AFileWithoutPermission) {
  support::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  support::ChildProcess child([&](support::ChildChannel&) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return kCannotRun;
    // A directory of the user's own, so that its bits are the user's to change.
    const std::string mine = dir.file("mine");
    // (A temporary directory that the user cannot reach leaves nothing to test.)
    if (::mkdir(mine.c_str(), 0700) != 0) return kCannotRun;
    auto file = plainFile();
    file->setName(mine + "/LOCKED.QBX");
    if (file->op(kCreate) != 0) return 101;
    if (::chmod((mine + "/LOCKED.QBX").c_str(), 0400) != 0) return 102;
    const int readWrite = file->op(kOpen, kReadWriteDenyNone);
    const int readOnly = file->op(kOpen, kReadOnlyDenyNone);
    const int close = file->op(kClose);
    if (::chmod(mine.c_str(), 0500) != 0) return 103;
    file->setName(mine + "/NEW.QBX");
    const int create = file->op(kCreate);
    static_cast<void>(::chmod(mine.c_str(), 0700));
    return firstFailure(
        {{1, readWrite == 5}, {2, readOnly == 0}, {3, close == 0}, {4, create == 5}});
  });
  const support::ChildStatus status = child.wait();
  if (status.exitedWith(kCannotRun))
    GTEST_SKIP() << "no user to become that the permission bits bind";
  EXPECT_TRUE(status.exitedWith(0))
      << status.describe() << " (1 OPEN read-write, 2 OPEN read-only, 3 CLOSE, 4 CREATE)";
  static_cast<void>(::chmod(dir.path().c_str(), 0700));
}

// A read-only file system: a directory named by QBX_TEST_READONLY_DIR that
// holds the QBX file READONLY.QBX of the declaration here, or else a small
// file system of the test's own, mounted read-only in a mount namespace of
// a child process once the file has been written.
TEST(HostileNamesTest, AReadOnlyFileSystem) {
  const char* given = std::getenv("QBX_TEST_READONLY_DIR");
  support::TempDir scratch;
  const std::string mountPoint = scratch.file("ro");
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
  support::ChildProcess child([&](support::ChildChannel&) {
    std::string dir = given != nullptr ? given : "";
    if (dir.empty()) {
      const int flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
      if (::unshare(flags) != 0) return kCannotRun;
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kCannotRun;
      if (::mount("qbx-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) return kCannotRun;
      dir = mountPoint;
      auto maker = plainFile();
      maker->setName(dir + "/READONLY.QBX");
      if (maker->op(kCreate) != 0) return 100;
      if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return kCannotRun;
      }
    }
    auto file = plainFile();
    file->setName(dir + "/NEW.QBX");
    const int create = file->op(kCreate);
    file->setName(dir + "/READONLY.QBX");
    const int readWrite = file->op(kOpen, kReadWriteDenyNone);
    const int readOnly = file->op(kOpen, kReadOnlyDenyNone);
    const int close = file->op(kClose);
    return firstFailure(
        {{1, create == 19}, {2, readWrite == 19}, {3, readOnly == 0}, {4, close == 0}});
  });
  const support::ChildStatus status = child.wait();
  if (status.exitedWith(kCannotRun)) GTEST_SKIP() << "no read-only file system could be had";
  EXPECT_TRUE(status.exitedWith(0))
      << status.describe() << " (1 CREATE, 2 OPEN read-write, 3 OPEN read-only, 4 CLOSE)";
}

// ---- declarations ------------------------------------------------------------

struct Declaration {
  std::vector<std::uint8_t> stream;
  std::uint32_t recordLength = 0;
  std::vector<KeyDecl> keys;
  std::vector<MemoDecl> memos;
};

// A record of one STRING of the given length and nothing else.
Declaration oneString(std::uint32_t length) {
  fileaccess::FieldDescWriter w;
  w.group("").string("D:TEXT", static_cast<std::int32_t>(length)).endGroup();
  return {w.finish().value_or(std::vector<std::uint8_t>{}), length, {}, {}};
}

Declaration keysOnOneString(std::size_t keys) {
  Declaration d = oneString(8);
  for (std::size_t i = 0; i < keys; ++i)
    d.keys.push_back({"D:KEY" + std::to_string(i), fileaccess::kKeyDup, {1}});
  return d;
}

Declaration withMemo(std::uint32_t size) {
  Declaration d = oneString(8);
  d.memos.push_back({"D:NOTES", size, 0});
  return d;
}

// Groups nested `depth` deep, the innermost holding one BYTE.
Declaration nestedGroups(int depth) {
  fileaccess::FieldDescWriter w;
  w.group("");
  for (int i = 0; i < depth; ++i) w.group("D:G" + std::to_string(i));
  w.byteField("D:INNER");
  for (int i = 0; i < depth; ++i) w.endGroup();
  w.endGroup();
  return {w.finish().value_or(std::vector<std::uint8_t>{}), 1, {}, {}};
}

// `count` fields of no room (dimension 0) besides a STRING.
Declaration manyFields(std::size_t count) {
  fileaccess::FieldDescWriter w;
  w.group("").string("D:TEXT", 8);
  fileaccess::FieldOptions none;
  none.dimensions = {0};
  for (std::size_t i = 1; i < count; ++i) w.byteField("F", none);
  w.endGroup();
  return {w.finish().value_or(std::vector<std::uint8_t>{}), 8, {}, {}};
}

Declaration withType(std::uint8_t type) {
  fileaccess::FieldDescWriter w;
  w.group("").string("D:TEXT", 8).fixed(type, "D:ODD").endGroup();
  return {w.finish().value_or(std::vector<std::uint8_t>{}), 8 + 8, {}, {}};
}

// As withType, for a type code that the writer refuses: a BYTE field whose
// type byte (two bytes before its label: type, flags, label) is then
// overwritten.
Declaration withUnknownType(std::uint8_t type) {
  fileaccess::FieldDescWriter w;
  w.group("").string("D:TEXT", 8).byteField("D:ODD").endGroup();
  std::vector<std::uint8_t> stream = w.finish().value_or(std::vector<std::uint8_t>{});
  const std::string label = "D:ODD";
  const auto found = std::search(stream.begin(), stream.end(), label.begin(), label.end());
  if (found == stream.end() || found - stream.begin() < 2) return {};
  std::uint8_t& typeByte = *(found - 2);
  if (typeByte != fileaccess::kTypeByte) return {};
  typeByte = type;
  return {std::move(stream), 8 + 1, {}, {}};
}

// A STRING, a LONG and a STRING dimensioned 4, with one key of the given
// components.
Declaration keyOf(std::vector<std::int32_t> components) {
  fileaccess::FieldDescWriter w;
  fileaccess::FieldOptions four;
  four.dimensions = {4};
  w.group("").string("D:TEXT", 8).longField("D:NUMBER").string("D:CODES", 2, four).endGroup();
  return {w.finish().value_or(std::vector<std::uint8_t>{}),
          20,
          {{"D:KEY", 0, std::move(components)}},
          {}};
}

// A record of one STRING of the given length with a key that takes it
// `times` times.
Declaration keyOnStringOf(std::uint32_t length, int times = 1) {
  Declaration d = oneString(length);
  d.keys.push_back({"D:KEY", 0, std::vector<std::int32_t>(static_cast<std::size_t>(times), 1)});
  return d;
}

struct DeclarationCase {
  const char* what;
  std::function<Declaration()> make;
  int create;  // CREATE's error; for 0 the file must also open and take a record
};

TEST(HostileDeclarationsTest, EveryLimitHoldsAndOneBeyondIsRefused) {
  const std::vector<DeclarationCase> cases = {
      {"record length 15000", [] { return oneString(15000); }, 0},
      {"record length 15001", [] { return oneString(15001); }, 47},
      {"240 keys", [] { return keysOnOneString(240); }, 0},
      {"241 keys", [] { return keysOnOneString(241); }, 47},
      {"record of 15000 bytes", [] { return oneString(15000); }, 0},
      {"record of 15001 bytes", [] { return oneString(15001); }, 47},
      // A key entry holds the value and 9 bytes more in 7531.
      {"key of 7522 bytes", [] { return keyOnStringOf(3761, 2); }, 0},
      {"key of 7523 bytes", [] { return keyOnStringOf(7523); }, 88},
      {"memo of 64000 bytes", [] { return withMemo(64000); }, 0},
      {"memo of 64001 bytes", [] { return withMemo(64001); }, 47},
      {"groups 100 deep", [] { return nestedGroups(100); }, 0},
      {"groups 101 deep", [] { return nestedGroups(101); }, 75},
      {"65535 fields", [] { return manyFields(65535); }, 0},
      {"65536 fields", [] { return manyFields(65536); }, 47},
      {"a PDECIMAL field",
       [] {
         fileaccess::FieldDescWriter w;
         w.group("").string("D:TEXT", 8).pdecimal("D:AMOUNT", 6, 2).endGroup();
         return Declaration{w.finish().value_or(std::vector<std::uint8_t>{}), 14, {}, {}};
       },
       79},
      {"a field of type 12", [] { return withType(fileaccess::kTypeDum1); }, 79},
      {"a field of an unknown type", [] { return withUnknownType(37); }, 75},
      {"the first entry no GROUP",
       [] {
         Declaration d = oneString(8);
         d.stream[0] = fileaccess::kTypeString;
         return d;
       },
       75},
      {"fields ending past the record",
       [] {
         Declaration d = oneString(8);
         d.recordLength = 7;
         return d;
       },
       75},
      {"a key component 0", [] { return keyOf({0}); }, 75},
      {"a key component beyond the last field", [] { return keyOf({4}); }, 75},
      {"a descending component beyond the last field", [] { return keyOf({-4}); }, 75},
      {"a key component on a dimensioned field",
       [] {
         return keyOf({1, 3});
       },
       75},
      {"a key of every usable field, one descending",
       [] {
         return keyOf({1, -2});
       },
       0},
  };
  support::TempDir dir;
  int n = 0;
  for (const DeclarationCase& c : cases) {
    SCOPED_TRACE(c.what);
    fileaccess::clearError();
    Declaration d = c.make();
    ASSERT_FALSE(d.stream.empty()) << "the declaration could not be written";
    DeclaredFile file(d.stream, d.recordLength, d.keys, d.memos);
    file.setName(dir.file("D" + std::to_string(++n) + ".QBX"));
    EXPECT_EQ(file.op(kCreate), c.create);
    if (c.create != 0) continue;
    ASSERT_EQ(file.op(kOpen, kReadWriteDenyNone), 0);
    std::fill(file.record().begin(), file.record().end(), 'x');
    EXPECT_EQ(file.op(kAdd), 0);
    EXPECT_EQ(file.value(kRecordsFile), 1);
    EXPECT_EQ(file.op(kClose), 0);
  }
}

// Records whose keys are as long as a key may be: their separators fill the
// index pages two by two, and the tree grows several levels deep. Every ADD
// succeeds, and the key gives every record back in order.
TEST(HostileDeclarationsTest, RecordsWithTheLongestKeysFillATree) {
  constexpr int kRecords = 40;
  const Declaration d = keyOnStringOf(3761, 2);
  support::TempDir dir;
  DeclaredFile file(d.stream, d.recordLength, d.keys, d.memos);
  file.setName(dir.file("LONG.QBX"));
  ASSERT_EQ(file.op(kCreate), 0);
  ASSERT_EQ(file.op(kOpen, kReadWriteDenyNone), 0);
  for (int i = 0; i < kRecords; ++i) {
    // Records that differ only in their last bytes, added out of order.
    const std::string tail = std::to_string(1000 + (i * 17) % kRecords);
    std::fill(file.record().begin(), file.record().end(), 'k');
    std::copy(tail.begin(), tail.end(),
              file.record().end() - static_cast<std::ptrdiff_t>(tail.size()));
    ASSERT_EQ(file.op(kAdd), 0) << "record " << i;
  }
  EXPECT_EQ(file.value(kRecordsFile), kRecords);
  ASSERT_EQ(file.op(kSetKey, file.key(0)), 0);
  std::string previous;
  int read = 0;
  while (file.op(kNext) == 0) {
    const std::string tail(file.record().end() - 4, file.record().end());
    EXPECT_LT(previous, tail);
    previous = tail;
    ++read;
  }
  EXPECT_EQ(read, kRecords);
  EXPECT_EQ(file.op(kClose), 0);
}

}  // namespace
}  // namespace qbx::reliability
