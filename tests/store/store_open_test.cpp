/*
 * Tests how store files are opened, checked, committed, truncated and enciphered, and how the
 * record number counter draws numbers. Files are written byte for byte with writeFile and read
 * back with readFile. Each bad header is a sound header with one field changed, so each case trips
 * one check: open returns 36 and keeps no handle. The other tests write a file with a writer, then
 * reopen it or read its bytes. They check that entries survive, that a reader of an empty or
 * header-only file writes nothing, and that a cut copy of the empty header still opens as an empty
 * file. The last two tests check that a region far beyond the file is reported as one problem, and
 * that a password changes every stored byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>

#include "platform/endian.h"
#include "qbx/store/consistency_check.h"
#include "qbx/store/entry_tree.h"
#include "qbx/store/store.h"
#include "store_test_util.h"
#include "support/fault_file.h"
#include "support/temp_dir.h"

namespace qbx::store {
namespace {

using namespace test;

// trunc replaces any earlier content, so a shorter file written over a longer one leaves no tail
// behind.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A header that passes every check: magic, stored length, all regions empty
// at page 0, change count 0 (no tree yet).
FileHeader soundHeader() {
  FileHeader h;
  h.setMagic();
  return h;
}

std::vector<std::uint8_t> bytesOf(const FileHeader& h) {
  return std::vector<std::uint8_t>(h.bytes().begin(), h.bytes().end());
}

// Flags 0x12 are the reader open that most tests use; the store is closed when it goes out of
// scope.
int openResult(const std::string& path, unsigned flags = 0x12) {
  QbxStore store;
  return store.open(path, flags, "");
}

TEST(StoreOpen, MissingFileAndEmptyFile) {
  support::TempDir dir;
  // A missing file gives 2, and a missing directory gives 3.
  EXPECT_EQ(openResult(dir.file("none.QBX")), 2);
  EXPECT_EQ(openResult(dir.file("nodir/none.QBX")), 3);
  writeFile(dir.file("empty.QBX"), {});
  QbxStore store;
  ASSERT_EQ(store.open(dir.file("empty.QBX"), 0x12, ""), 0);
  EXPECT_TRUE(store.opened());
  EXPECT_TRUE(store.readerMode());
  EXPECT_TRUE(store.accessOpen());
  // Even a zero-byte file reports a logical end of 512, the size of the header that is copied as
  // 512 bytes elsewhere in these tests.
  EXPECT_EQ(store.header().logicalEnd(), 512u);
}

// Every header a refresh must refuse, so that open reports 36.
struct BadHeader {
  // The case name also becomes the test name through the generator below.
  const char* name;
  // Bytes are built when the test runs, from soundHeader plus one change.
  std::function<std::vector<std::uint8_t>()> bytes;
};

class StoreOpenBadHeader : public ::testing::TestWithParam<BadHeader> {};

TEST_P(StoreOpenBadHeader, IsInvalidDataFile) {
  support::TempDir dir;
  const std::string path = dir.file("bad.QBX");
  writeFile(path, GetParam().bytes());
  QbxStore store;
  EXPECT_EQ(store.open(path, 0x12, ""), 36);
  EXPECT_FALSE(store.opened());
  // A refused open must release the file handle as well as report the error.
  EXPECT_FALSE(store.diskFile().hasHandle());
}

// Applies a single change to a sound header and returns its 512 bytes.
std::vector<std::uint8_t> withHeader(const std::function<void(FileHeader&)>& change) {
  FileHeader h = soundHeader();
  change(h);
  return bytesOf(h);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, StoreOpenBadHeader,
    ::testing::Values(
        BadHeader{"OneByte", [] { return std::vector<std::uint8_t>(1, 0); }},
        BadHeader{"ShortHeader",
                  [] {
                    auto b = bytesOf(soundHeader());
                    // One byte short of a whole header.
                    b.resize(511);
                    return b;
                  }},
        BadHeader{"ForeignMagic", [] { return withHeader([](FileHeader& h) { h.bytes()[14] = 'Q'; }); }},
        BadHeader{"RegionOneNotAtZero",
                  [] {
                    return withHeader([](FileHeader& h) {
                      // Regions 1 to 59 all start and end at 1, so they stay contiguous and empty,
                      // but region 1 no longer starts at 0.
                      for (int c = 1; c <= 59; ++c) {
                        h.setRegionStart(c, 1);
                        h.setRegionEnd(c, 1);
                      }
                    });
                  }},
        BadHeader{"RegionRunsBackward",
                  [] {
                    return withHeader([](FileHeader& h) {
                      // Region 5 starts at 10 while its end stays 0; the later regions move to 10
                      // so that region 5 is the only fault.
                      h.setRegionStart(5, 10);
                      for (int c = 6; c <= 59; ++c) {
                        h.setRegionStart(c, 10);
                        h.setRegionEnd(c, 10);
                      }
                    });
                  }},
        BadHeader{"RegionNotWholeSlots",
                  [] {
                    return withHeader([](FileHeader& h) {
                      // In the sound layout below, a slot of class c spans c units (class 3 spans
                      // 0 to 6 as two slots), so an end of 4 is not a whole number of class-3
                      // slots.
                      h.setRegionEnd(3, 4);
                      for (int c = 4; c <= 59; ++c) {
                        h.setRegionStart(c, 4);
                        h.setRegionEnd(c, 4);
                      }
                    });
                  }},
        BadHeader{"RegionsOverlap",
                  [] {
                    return withHeader([](FileHeader& h) {
                      // Region 1 ends at 3 while region 2 starts at 2, so the two overlap by one
                      // unit.
                      h.setRegionEnd(1, 3);
                      for (int c = 2; c <= 59; ++c) {
                        h.setRegionStart(c, 2);
                        h.setRegionEnd(c, 2);
                      }
                    });
                  }},
        BadHeader{"RegionZeroNotEmpty", [] { return withHeader([](FileHeader& h) { h.setRegionEnd(0, 1); }); }},
        BadHeader{"LogicalEndInLockBytes",
                  [] {
                    return withHeader([](FileHeader& h) { h.setRegionEnd(59, 59u * 0x80000u); });
                  }},
        BadHeader{"LogStartInLockBytes",
                  [] { return withHeader([](FileHeader& h) { h.setLogStart(0x80000000u); }); }},
        BadHeader{"LogEndInLockBytes",
                  [] { return withHeader([](FileHeader& h) { h.setLogEnd(0xFFFFFFF0u); }); }},
        BadHeader{"RootOutsideRegions",
                  [] {
                    return withHeader([](FileHeader& h) {
                      // A change count of 3 says a tree exists, so the root page must lie inside a
                      // region; here the regions end at 2 while the root is at 7.
                      h.setChangeCount(3);
                      h.setRegionEnd(1, 2);
                      for (int c = 2; c <= 59; ++c) {
                        h.setRegionStart(c, 2);
                        h.setRegionEnd(c, 2);
                      }
                      h.setRootPage(7);
                    });
                  }},
        BadHeader{"RootInsideASlot",
                  [] {
                    return withHeader([](FileHeader& h) {
                      h.setChangeCount(3);
                      for (int c = 1; c <= 59; ++c) {
                        // Class 3 alone spans 0 to 6, two slots starting at 0 and 3; all other
                        // regions are empty. Root 4 lies inside the region but not at a slot
                        // start.
                        h.setRegionStart(c, c == 1 ? 0 : 6);
                        h.setRegionEnd(c, 6);
                      }
                      h.setRegionStart(3, 0);
                      h.setRegionEnd(1, 0);
                      h.setRegionStart(2, 0);
                      h.setRegionEnd(2, 0);
                      h.setRootPage(4);
                    });
                  }},
        BadHeader{"TemporaryRoot", [] {
                    return withHeader([](FileHeader& h) {
                      h.setChangeCount(3);
                      // -1 is the number a new tree's root carries in memory, as the entry tree
                      // tests show; a file header whose change count says it holds a tree is
                      // refused for it.
                      h.setRootPage(-1);
                    });
                  }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(StoreOpen, SoundHeaderWithRootInRegionOpens) {
  support::TempDir dir;
  FileHeader h = soundHeader();
  h.setChangeCount(3);
  for (int c = 1; c <= 59; ++c) {
    // The same layout as RootInsideASlot, but with the root at 3, the start of class 3's second
    // slot.
    h.setRegionStart(c, c <= 3 ? 0 : 6);
    h.setRegionEnd(c, 6);
  }
  h.setRegionEnd(1, 0);
  h.setRegionEnd(2, 0);
  h.setRootPage(3);
  auto bytes = bytesOf(h);
  // The file is padded to the header plus 6 units of 256 bytes, so every region lies inside it.
  bytes.resize(512 + 6 * 256, 0xB0);
  writeFile(dir.file("ok.QBX"), bytes);
  EXPECT_EQ(openResult(dir.file("ok.QBX")), 0);
}

TEST(RecordCounter, FirstNumberIsOneAndCarriesAcrossBytes) {
  support::TempDir dir;
  auto store = openWriter(dir.file("a.QBX"));
  EXPECT_EQ(store->nextRecordNumber(), (std::array<std::uint8_t, 4>{0, 0, 0, 1}));
  EXPECT_EQ(store->nextRecordNumber(), (std::array<std::uint8_t, 4>{0, 0, 0, 2}));
  const std::array<std::uint8_t, 4> before{0x00, 0xFF, 0xFF, 0xFF};
  store->setRecordNumberCounter(before);
  // The four bytes count big-endian with carry: 00 FF FF FF steps to 01 00 00 00.
  EXPECT_EQ(store->nextRecordNumber(), (std::array<std::uint8_t, 4>{0x01, 0, 0, 0}));
  // Setting the counter or drawing a number marks the store changed.
  EXPECT_TRUE(store->changed());
}

TEST(RecordCounter, StopsBelowTheReservedFirstBytes) {
  QbxStore store;  // memory-only: writer mode from the start
  const std::array<std::uint8_t, 4> last{0xFD, 0xFF, 0xFF, 0xFE};
  store.setRecordNumberCounter(last);
  // One last step, to FD FF FF FF, still succeeds; every draw after it fails with internal error
  // 1173, the second as well as the first.
  EXPECT_EQ(store.nextRecordNumber(), (std::array<std::uint8_t, 4>{0xFD, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(internalErrorOf([&] { (void)store.nextRecordNumber(); }), 1173);
  EXPECT_EQ(internalErrorOf([&] { (void)store.nextRecordNumber(); }), 1173);
}

TEST(RecordCounter, WrapNeverCarriesIntoTheReservedBytes) {
  QbxStore store;
  const std::array<std::uint8_t, 4> full{0xFF, 0xFF, 0xFF, 0xFF};
  store.setRecordNumberCounter(full);
  EXPECT_EQ(internalErrorOf([&] { (void)store.nextRecordNumber(); }), 1173);
  const auto h = store.header().bytes();
  // The refused draw leaves header bytes 18 and 19 at 0, and the counter stored big-endian at byte
  // 20 keeps FF FF FF FF.
  EXPECT_EQ(h[18], 0);
  EXPECT_EQ(h[19], 0);
  EXPECT_EQ(platform::loadBe32(h, 20), 0xFFFFFFFFu) << "the counter must not restart at 0";
}

TEST(RecordCounter, NeedsWriterMode) {
  support::TempDir dir;
  QbxStore store;
  // Flags 0x112 open a file that does not exist yet, but the store is not a writer, so a draw
  // fails with 1163.
  ASSERT_EQ(store.open(dir.file("a.QBX"), 0x112, ""), 0);
  EXPECT_EQ(internalErrorOf([&] { (void)store.nextRecordNumber(); }), 1163);
}

TEST(StoreOpen, MemoryOnlyStoreKeepsItsTreeUntilClosed) {
  QbxStore store;
  EXPECT_FALSE(store.readerMode());
  for (std::uint32_t n = 1; n <= 500; ++n) insert(store, numberedEntry(n, 4, 40));
  for (std::uint32_t n = 1; n <= 500; ++n) ASSERT_NE(find(store, *searchKey(n)), nullptr) << n;
  // 500 entries of 44 bytes fill several pages, and all of them stay dirty in memory.
  EXPECT_GT(store.dirtyPageCount(), 1u);
  // The memory-only store's disk file reads back zero bytes: nothing was ever written.
  EXPECT_EQ(store.diskFile().read(0, std::span<std::uint8_t>(store.header().bytes())), 0u);
}

TEST(StoreOpen, CommitWritesHeaderAndTruncateCutsTheLog) {
  support::TempDir dir;
  const std::string path = dir.file("a.QBX");
  {
    auto store = openWriter(path);
    insert(*store, numberedEntry(1));
    ASSERT_EQ(store->commit(), 0);
    store->truncate();
  }
  const auto bytes = readFile(path);
  // 768 = the 512-byte header plus one 256-byte page of class 1.
  ASSERT_EQ(bytes.size(), 768u) << "header and one page of class 1";
  FileHeader h;
  std::copy_n(bytes.begin(), 512, h.bytes().begin());
  EXPECT_TRUE(h.hasMagic());
  EXPECT_EQ(h.changeCount(), 3) << "1 when the tree was started, 2 for the commit";
  // The log starts and ends at 768, right after the page, so it is empty after truncate.
  EXPECT_EQ(h.logStart(), 768u);
  EXPECT_EQ(h.logEnd(), 768u);
}

TEST(StoreOpen, ReopenedFileHasItsEntries) {
  support::TempDir dir;
  const std::string path = dir.file("a.QBX");
  {
    auto store = openWriter(path);
    for (std::uint32_t n = 1; n <= 50; ++n) insert(*store, numberedEntry(n, 4, 10));
  }  // close commits
  QbxStore store;
  ASSERT_EQ(store.open(path, 0x12, ""), 0);
  for (std::uint32_t n = 1; n <= 50; ++n) {
    QbxEntry* e = find(store, *searchKey(n));
    ASSERT_NE(e, nullptr) << n;
    // 14 = the 4-byte key plus the 10-byte payload given to numberedEntry.
    EXPECT_EQ(e->totalLength, 14);
  }
  EXPECT_EQ(find(store, *searchKey(51)), nullptr);
}

// A reader of a file that holds no tree yet (zero bytes long, or a header
// committed before any page) sees an empty tree and writes nothing; the same
// store as a writer then starts the tree, and its first commit keeps it.
TEST(StoreOpen, ReaderSeesTheEmptyTreeOfANewFileAndWritesNothing) {
  const std::vector<std::uint8_t> headerOnly = bytesOf(soundHeader());
  // Each flag value is tried on a zero-byte file and on a file that holds only a sound header.
  for (const unsigned flags : {0x12u, 0x22u, 0x40u, 0x42u, 0x112u}) {
    for (const bool zeroLength : {true, false}) {
      SCOPED_TRACE(std::to_string(flags) + (zeroLength ? " zero-length" : " header only"));
      support::TempDir dir;
      const std::string path = dir.file("new.QBX");
      const std::vector<std::uint8_t> initial =
          zeroLength ? std::vector<std::uint8_t>{} : headerOnly;
      writeFile(path, initial);
      {
        QbxStore store;
        ASSERT_EQ(store.open(path, flags, ""), 0);
        EXPECT_EQ(find(store, *searchKey(1)), nullptr);
        EntryPtr start = makeEntry({});
        EXPECT_EQ(next(store, *start), nullptr);
        EXPECT_EQ(previous(store, *searchKey(1)), nullptr);
        EXPECT_FALSE(store.changed());
        EXPECT_EQ(store.dirtyPageCount(), 0u);
        // After the access ends and truncate runs, a second find must still succeed on the
        // untouched file.
        ASSERT_EQ(store.endAccess(), 0);
        store.truncate();
        EXPECT_EQ(find(store, *searchKey(1)), nullptr) << "a second access";
      }
      EXPECT_EQ(readFile(path), initial) << "a reader leaves the file as it is";
      // Only flag values with one of the two low bits set go on to write; of the five here, 0x40
      // stops at this point.
      if ((flags & 3) == 0) continue;

      {
        QbxStore store;
        ASSERT_EQ(store.open(path, flags, ""), 0);
        EXPECT_EQ(find(store, *searchKey(1)), nullptr);
        // The same store that read the empty tree becomes a writer, starts the tree and commits
        // it; a fresh reader then finds the entry.
        store.enterWriterMode();
        insert(store, numberedEntry(1, 4, 20));
        ASSERT_EQ(store.commit(), 0);
        store.truncate();
      }
      QbxStore reader;
      ASSERT_EQ(reader.open(path, 0x40, ""), 0);
      EXPECT_NE(find(reader, *searchKey(1)), nullptr);
      EntryPtr start = makeEntry({});
      const QbxEntry* first = next(reader, *start);
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->keyLength, 4u) << "the empty-key entry is no entry to a walk";
    }
  }
}

// The first commit of an empty file writes the empty store's header before
// anything else. A program that died in that write left its first units: such
// a file is the empty file it was, with or without a password, and the next
// commit writes it whole. The start of any other header is no QBX file.
TEST(StoreOpen, TheStartOfAnEmptyHeaderIsAnEmptyFile) {
  for (const char* password : {"", "owner"}) {
    support::TempDir dir;
    // The empty header as it stands on disk: the first commit of an empty
    // file whose second write fails leaves it, and the file is still empty.
    const std::string first = dir.file("first.QBX");
    {
      QbxStore store;
      ASSERT_EQ(store.open(first, 0x112, password), 0);
      store.enterWriterMode();
      insert(store, numberedEntry(1, 4, 20));
      support::FaultFile faults;
      // The second write fails with EIO, so the commit returns 29 and leaves only the first write:
      // the empty store's 512-byte header.
      faults.failWrite(2, EIO);
      EXPECT_EQ(store.commit(), 29);
    }
    const std::vector<std::uint8_t> empty = readFile(first);
    ASSERT_EQ(empty.size(), 512u);
    {
      QbxStore store;
      ASSERT_EQ(store.open(first, 0x12, password), 0);
      EXPECT_EQ(find(store, *searchKey(1)), nullptr);
    }
    // A header that is not the empty one.
    const std::string whole = dir.file("whole.QBX");
    {
      QbxStore store;
      ASSERT_EQ(store.open(whole, 0x112, password), 0);
      store.enterWriterMode();
      insert(store, numberedEntry(1, 4, 20));
      ASSERT_EQ(store.commit(), 0);
    }
    const std::vector<std::uint8_t> written = readFile(whole);

    // Cut lengths from 64 to 448 bytes in steps of 64, so each is a strict part of the header.
    for (std::ptrdiff_t cut = 64; cut < 512; cut += 64) {
      SCOPED_TRACE(std::string("password '") + password + "', " + std::to_string(cut) + " bytes");
      const std::string path = dir.file("cut.QBX");
      writeFile(path, std::vector<std::uint8_t>(empty.begin(), empty.begin() + cut));
      {
        QbxStore store;
        ASSERT_EQ(store.open(path, 0x12, password), 0);
        EXPECT_EQ(find(store, *searchKey(1)), nullptr);
        store.enterWriterMode();
        insert(store, numberedEntry(2, 4, 20));
        // A store opened on the cut empty header commits a whole file over it, and a fresh reader
        // finds key 2.
        ASSERT_EQ(store.commit(), 0);
        store.truncate();
      }
      {
        QbxStore reader;
        ASSERT_EQ(reader.open(path, 0x40, password), 0);
        EXPECT_NE(find(reader, *searchKey(2)), nullptr);
      }
      // The same cut taken from a committed header that is not the empty one is refused as
      // foreign, with 36.
      writeFile(path, std::vector<std::uint8_t>(written.begin(), written.begin() + cut));
      QbxStore refused;
      EXPECT_EQ(refused.open(path, 0x12, password), 36);
    }
  }
}

// A header whose region describes a million slots that the file does not
// hold: the consistency check reports them as one run, found without
// visiting them one by one, and that the file ends too early.
TEST(StoreOpen, SlotsBeyondTheFileAreOneProblem) {
  support::TempDir dir;
  const std::string path = dir.file("big.QBX");
  {
    QbxStore store;
    ASSERT_EQ(store.open(path, 0x112, ""), 0);
    store.enterWriterMode();
    insert(store, numberedEntry(1, 4, 20));
    ASSERT_EQ(store.commit(), 0);
    store.truncate();
  }
  std::vector<std::uint8_t> bytes = readFile(path);
  FileHeader h;
  std::copy_n(bytes.begin(), 512, h.bytes().begin());
  int c = 1;
  while (c <= 59 && h.regionEnd(c) == h.regionStart(c)) ++c;
  ASSERT_LE(c, 59);
  const std::uint32_t start = h.regionStart(c);
  // Region c grows by c * 1000000 units, a million slots of c units each; the later regions move
  // to its end so the regions stay contiguous.
  const std::uint32_t end = start + static_cast<std::uint32_t>(c) * 1000000u;
  h.setRegionEnd(c, end);
  for (int k = c + 1; k <= 59; ++k) {
    h.setRegionStart(k, end);
    h.setRegionEnd(k, end);
  }
  // The header still passes every header check, so the store opens and only the consistency check
  // can see the problem.
  ASSERT_TRUE(h.isSound());
  std::copy_n(h.bytes().begin(), 512, bytes.begin());
  writeFile(path, bytes);

  QbxStore reader;
  ASSERT_EQ(reader.open(path, 0x40, ""), 0);
  const std::vector<std::string> problems = checkConsistency(reader);
  ASSERT_EQ(problems.size(), 2u);
  // The first slot, at start, holds the committed page, so slots start + c through end - c, 999999
  // of them, are reported together in one line.
  EXPECT_EQ(problems[0], "slots " + std::to_string(start + static_cast<std::uint32_t>(c)) + " to " +
                             std::to_string(end - static_cast<std::uint32_t>(c)) + " of class " +
                             std::to_string(c) + " (999999 slots) hold no reachable page");
  // The second problem is that the file ends before the logical end that the grown region gives.
  EXPECT_NE(problems[1].find("before its logical end"), std::string::npos) << problems[1];
}

TEST(StoreOpen, PasswordEnciphersEveryBlock) {
  support::TempDir dir;
  const std::string plain = dir.file("plain.QBX");
  const std::string secret = dir.file("secret.QBX");
  for (const auto& [path, password] : {std::pair{plain, ""}, std::pair{secret, "owner"}}) {
    QbxStore store;
    ASSERT_EQ(store.open(path, 0x112, password), 0);
    store.enterWriterMode();
    for (std::uint32_t n = 1; n <= 20; ++n) insert(store, numberedEntry(n, 4, 30));
  }
  const auto a = readFile(plain);
  const auto b = readFile(secret);
  // The enciphered file has the same length as the plain one, but its bytes differ.
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NE(a, b);
  // Even the magic at bytes 14 to 17 is enciphered.
  EXPECT_NE(std::string(b.begin() + 14, b.begin() + 18), "qUiL");
  QbxStore store;
  // Without the password the deciphered header fails the magic check, so open returns 36.
  EXPECT_EQ(store.open(secret, 0x12, ""), 36) << "without the key the header is foreign";
  QbxStore keyed;
  ASSERT_EQ(keyed.open(secret, 0x12, "owner"), 0);
  EXPECT_NE(find(keyed, *searchKey(20)), nullptr);
}

}  // namespace
}  // namespace qbx::store
