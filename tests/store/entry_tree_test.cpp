/*
 * Tests the store's ordered entry tree: inserting, finding with find, next and previous, leaf
 * splits driven by a page's size estimate, deletes that replace or remove separators, and cursors
 * that survive splits and deletes. Each test builds a fresh QbxStore, changes it through the
 * tree's free functions or a QbxCursor, then checks the key order or runs checkConsistency. The
 * helpers read keys as big-endian numbers and list the root page's entries. They also walk every
 * key with next() from the empty-key entry that each tree holds. Refused operations are checked by
 * the internal error number that internalErrorOf returns.
 */
#include "qbx/store/entry_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qbx/store/consistency_check.h"
#include "qbx/store/cursor.h"
#include "qbx/store/page_tree.h"
#include "qbx/store/slot_allocator.h"
#include "store_test_util.h"

namespace qbx::store {
namespace {

using namespace test;

// Walks the root page's in-page tree from leftmost through inTreeSuccessor, so the result is in
// key order; on a level-1 root these entries are the separators whose childPage() leads to the
// leaves.
std::vector<QbxEntry*> rootEntries(QbxStore& store) {
  std::vector<QbxEntry*> out;
  QbxPage* root = getRootPage(store);
  for (QbxEntry* e = leftmost(root->tree); e != nullptr; e = inTreeSuccessor(e)) out.push_back(e);
  return out;
}

// Reads at most the first four key bytes as a big-endian number: {0,0,3,232} gives 1000, a
// two-byte key {1,2} fills only the high bytes and gives 0x01020000, and the empty key gives 0.
std::uint32_t keyNumber(const QbxEntry& e) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < 4 && i < e.keyLength; ++i) n |= std::uint32_t{e.bytes()[i]} << (24 - 8 * i);
  return n;
}

// All keys of the tree in order, by next() from the empty-key entry.
std::vector<std::uint32_t> allKeys(QbxStore& store) {
  std::vector<std::uint32_t> keys;
  // The walk starts at the empty-key entry, but next() is called before each push, so that entry
  // never appears in the result.
  QbxEntry* e = find(store, *makeEntry({}));
  EXPECT_NE(e, nullptr) << "the empty-key entry is missing";
  while (e != nullptr && (e = next(store, *e)) != nullptr) keys.push_back(keyNumber(*e));
  return keys;
}

void expectConsistent(QbxStore& store) {
  // Each problem string becomes its own non-fatal failure, so one test reports every problem the
  // check finds.
  for (const std::string& p : checkConsistency(store)) ADD_FAILURE() << p;
}

TEST(EntryTree, NewTreeHoldsOnlyTheEmptyKeyEntry) {
  QbxStore store;
  QbxPage* root = getRootPage(store);
  // A new tree's root carries page number -1, and starting the tree counts as the first change.
  EXPECT_EQ(root->number, -1);
  EXPECT_EQ(store.header().changeCount(), 1);
  ASSERT_EQ(root->entryCount(), 1);
  EXPECT_EQ(root->tree->keyLength, 0);
  EXPECT_EQ(find(store, *searchKey(5)), nullptr);
  EXPECT_EQ(previous(store, *searchKey(5)), nullptr);
  QbxCursor cursor(store);
  cursor.set(makeEntry({}), false);
  // The cursor stands on the empty key, yet fetch gives nothing: the empty-key entry is not handed
  // out, though the cursor stays attached.
  EXPECT_EQ(cursor.fetch(), nullptr);
  EXPECT_TRUE(cursor.attached());
}

TEST(EntryTree, PrefixKeysOrderAndDuplicates) {
  QbxStore store;
  const std::uint8_t shortKey[] = {1, 2};
  const std::uint8_t longKey[] = {1, 2, 3};
  // The longer key goes in first, so the order checked below comes from comparing keys, not from
  // insertion order: the two-byte prefix sorts before the three-byte key.
  insert(store, makeEntry(longKey));
  insert(store, makeEntry(shortKey));
  QbxEntry* first = next(store, *makeEntry({}));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->keyLength, 2);
  EXPECT_EQ(next(store, *first)->keyLength, 3);
  // Inserting a key equal to one already present is refused with internal error 706.
  EXPECT_EQ(internalErrorOf([&] { insert(store, makeEntry(shortKey)); }), 706);
}

// Entries of 200 bytes cost 205 of the estimate: the empty-key entry and 19
// of them make 20 entries and 3913; the 20th makes 21 entries and 4118.
TEST(EntryTree, LeafSplitsAtTwentyOneEntriesAboveFourKilobytes) {
  QbxStore store;
  for (std::uint32_t n = 1; n <= 19; ++n) insert(store, numberedEntry(n, 4, 196));
  QbxPage* root = getRootPage(store);
  EXPECT_EQ(root->level, 0);
  EXPECT_EQ(root->entryCount(), 20);
  // 13 for the page itself, 5 for the empty-key entry with no bytes, and 205 for each of the 19
  // entries: 13 + 5 + 3895 = 3913.
  EXPECT_EQ(root->sizeEstimate, 13u + 5u + 19u * 205u);
  insert(store, numberedEntry(20, 4, 196));
  root = getRootPage(store);
  // The split moves the entries down into two new leaves, so the root's number stays put while its
  // level rises to 1.
  EXPECT_EQ(root->number, -1) << "the root keeps its number";
  ASSERT_EQ(root->level, 1);
  const auto separators = rootEntries(store);
  ASSERT_EQ(separators.size(), 2u);
  EXPECT_EQ(separators[0]->keyLength, 0) << "the leftmost separator has the empty key";
  QbxPage* right = store.getPage(separators[1]->childPage());
  // A separator's key equals the first key of the leaf it leads to.
  EXPECT_EQ(compareEntries(*leftmost(right->tree), *separators[1]), 0);
  QbxPage* left = store.getPage(separators[0]->childPage());
  // 21 = the 20 numbered entries plus the empty-key entry.
  EXPECT_EQ(left->entryCount() + right->entryCount(), 21);
  // Cut at the in-page tree's root: about half each, as balanced as the tree.
  EXPECT_GE(left->entryCount(), 6);
  EXPECT_GE(right->entryCount(), 6);
  EXPECT_EQ(allKeys(store).size(), 20u);
  expectConsistent(store);
}

TEST(EntryTree, FewLargeEntriesSplitOnlyAboveTheHardLimit) {
  QbxStore store;
  // 3000-byte entries cost 3005: five fit (15043), the sixth exceeds 15094.
  for (std::uint32_t n = 1; n <= 5; ++n) insert(store, numberedEntry(n, 4, 2996));
  // 15043 is far above the four kilobytes of the previous test, yet with only six entries in the
  // page no split happens until the hard limit of 15094 is passed.
  EXPECT_EQ(getRootPage(store)->level, 0);
  EXPECT_EQ(getRootPage(store)->sizeEstimate, 15043u);
  insert(store, numberedEntry(6, 4, 2996));
  EXPECT_EQ(getRootPage(store)->level, 1);
  expectConsistent(store);
}

TEST(EntryTree, LargestEntryFitsAPageAloneAndOneMoreByteCannotSplit) {
  QbxStore fits;
  // A payload of 15072 bytes with a 4-byte key makes an entry of 15076 bytes, costing 15081 in the
  // estimate.
  insert(fits, numberedEntry(1, 4, 15076 - 4));
  const auto separators = rootEntries(fits);
  ASSERT_EQ(separators.size(), 2u);
  // The new entry's leaf holds it alone, since the empty-key entry stays in the left leaf: 13 +
  // 15081 = 15094, exactly the hard limit.
  EXPECT_EQ(fits.getPage(separators[1]->childPage())->sizeEstimate, 15094u);

  QbxStore tooBig;
  // One byte more would give a lone leaf of 15095, so no split can make room and the insert fails
  // with internal error 1364.
  EXPECT_EQ(internalErrorOf([&] { insert(tooBig, numberedEntry(1, 4, 15077 - 4)); }), 1364);
}

TEST(EntryTree, NextAndPreviousCrossPages) {
  QbxStore store;
  // 300 keys from 10 to 3000 in steps of 10, with 150-byte payloads, need more than one leaf, so
  // next and previous must cross page boundaries.
  for (std::uint32_t n = 1; n <= 300; ++n) insert(store, numberedEntry(n * 10, 4, 150));
  ASSERT_GE(getRootPage(store)->level, 1);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t n = 1; n <= 300; ++n) expected.push_back(n * 10);
  EXPECT_EQ(allKeys(store), expected);
  for (std::uint32_t k : {10u, 11u, 1555u, 1560u, 3000u, 3001u}) {
    QbxEntry* p = previous(store, *searchKey(k));
    // The nearest stored key strictly below k: 11 gives 10, 1555 and 1560 give 1550, 3001 gives
    // 3000, and 10 gives 0, which means there is no predecessor.
    const std::uint32_t want = (k - 1) / 10 * 10;
    if (want == 0) {
      EXPECT_EQ(p, nullptr) << k;
    } else {
      ASSERT_NE(p, nullptr) << k;
      EXPECT_EQ(keyNumber(*p), want) << k;
    }
    QbxEntry* n = next(store, *searchKey(k));
    if (k >= 3000) {
      EXPECT_EQ(n, nullptr) << k;
    } else {
      ASSERT_NE(n, nullptr) << k;
      // The nearest stored key strictly above k: 10 gives 20, 1555 gives 1560 and 1560 gives 1570;
      // from 3000 up there is none.
      EXPECT_EQ(keyNumber(*n), k / 10 * 10 + 10) << k;
    }
  }
}

// A damaged tree 30 levels deep whose index pages each hold two separators
// (the empty key and 80) leading to the same child; the leaf at the bottom
// holds only the empty-key entry. A step that tried the child of every
// separator at every level would visit 2^30 pages: the walk is refused as a
// damaged tree instead, and the consistency check visits each page once.
TEST(EntryTree, ChildSharedByTwoSeparatorsAtEveryLevelIsADamagedTree) {
  constexpr std::uint8_t kLevels = 30;
  QbxStore store;
  QbxPage* root = getRootPage(store);
  QbxEntry* empty = root->tree;
  ASSERT_EQ(root->entryCount(), 1);
  // The original empty-key entry is taken out of the root and set aside; it goes into the bottom
  // leaf once the chain of index pages is built.
  root->tree = nullptr;
  root->level = kLevels;
  QbxPage* parent = root;
  for (std::uint8_t level = kLevels; level > 0; --level) {
    // Child pages are numbered 1 to 30 from the top down, each one level below its parent.
    const std::int32_t number = kLevels - level + 1;
    QbxPage* child = store.createPage(number, static_cast<std::uint8_t>(level - 1));
    for (std::uint8_t k : {std::uint8_t{0}, std::uint8_t{0x80}}) {
      EntryPtr s = k == 0 ? makeEntry({}) : makeEntry(std::vector<std::uint8_t>{k});
      // Both separators of a page point at the same child, so each page is reachable along two
      // paths from its parent.
      s->child = static_cast<std::uint32_t>(number);
      inPageInsert(parent->tree, s.release());
    }
    parent = child;
  }
  inPageInsert(parent->tree, empty);

  EXPECT_EQ(internalErrorOf([&] { (void)next(store, *makeEntry({})); }), 1602);
  EXPECT_EQ(
      internalErrorOf([&] { (void)next(store, *makeEntry(std::vector<std::uint8_t>{0x40})); }),
      1602);
  // A search down one path is unaffected.
  EXPECT_EQ(find(store, *makeEntry({})), empty);
  const std::vector<std::string> problems = checkConsistency(store);
  // The consistency check must report a page that it reaches more than once.
  EXPECT_NE(std::find_if(
                problems.begin(), problems.end(),
                [](const std::string& p) { return p.find("more than once") != std::string::npos; }),
            problems.end());
}

// A two-level tree of many leaves.
class TwoLevelTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // 200 entries of the same 200-byte size that split a leaf at 21 entries in the earlier test,
    // keyed 10 to 2000, so the root is an index page over several leaves.
    for (std::uint32_t n = 1; n <= 200; ++n) insert(store_, numberedEntry(n * 10, 4, 196));
    ASSERT_EQ(getRootPage(store_)->level, 1);
    ASSERT_GE(rootEntries(store_).size(), 5u);
  }
  QbxStore store_;
};

TEST_F(TwoLevelTree, DeletingTheFirstEntryOfALeafReplacesItsSeparator) {
  // The third separator; its key is the first key of its leaf.
  QbxEntry* separator = rootEntries(store_)[2];
  const std::uint32_t first = keyNumber(*separator);
  const std::int32_t child = separator->childPage();
  deleteEntry(store_, find(store_, *searchKey(first)));
  QbxEntry* replaced = rootEntries(store_)[2];
  // The separator now carries the leaf's new first key, first + 10, and still leads to the same
  // page.
  EXPECT_EQ(keyNumber(*replaced), first + 10);
  EXPECT_EQ(replaced->childPage(), child);
  EXPECT_EQ(find(store_, *searchKey(first)), nullptr);
  expectConsistent(store_);
}

TEST_F(TwoLevelTree, DeletingTheLastEntryOfALeafRemovesThePage) {
  const auto separators = rootEntries(store_);
  const std::size_t before = separators.size();
  const std::uint32_t from = keyNumber(*separators[3]);
  const std::uint32_t to = keyNumber(*separators[4]);
  // Deletes every key from the fourth separator's key up to, but not including, the fifth
  // separator's key, which empties that whole leaf.
  for (std::uint32_t k = from; k < to; k += 10) deleteEntry(store_, find(store_, *searchKey(k)));
  const auto after = rootEntries(store_);
  ASSERT_EQ(after.size(), before - 1);
  // With the emptied page's separator gone, the separator at index 3 is the one that used to be at
  // index 4.
  EXPECT_EQ(keyNumber(*after[3]), to);
  expectConsistent(store_);
}

TEST_F(TwoLevelTree, CursorsFindTheirEntryAgainAfterSplitsAndDeletes) {
  QbxCursor onEntry(store_);
  // 1000 is a stored key; the other cursor is set on 1005, which is not stored.
  onEntry.set(searchKey(1000), false);
  ASSERT_NE(onEntry.fetch(), nullptr);
  QbxCursor onMissing(store_);
  onMissing.set(searchKey(1005), false);
  EXPECT_EQ(onMissing.fetch(), nullptr);
  // Splits around the cursors' leaf.
  for (std::uint32_t k = 991; k < 1010; ++k) {
    // The 17 keys from 991 to 1009 that are not multiples of 10, except 1005, crowd the leaf
    // around 1000 and split it, while 1005 stays absent.
    if (k % 10 != 0 && k != 1005) insert(store_, numberedEntry(k, 4, 196));
  }
  // The split detaches the cursor; fetch then looks its entry up again by key.
  EXPECT_FALSE(onEntry.attached());
  QbxEntry* e = onEntry.fetch();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(keyNumber(*e), 1000u);
  // Deletes of neighbours leave it where it stands.
  deleteEntry(store_, find(store_, *searchKey(999)));
  deleteEntry(store_, find(store_, *searchKey(1001)));
  e = onEntry.fetch();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(keyNumber(*e), 1000u);
  // Its own entry deleted through the tree: the cursor finds nothing.
  deleteEntry(store_, e);
  EXPECT_EQ(onEntry.fetch(), nullptr);
  expectConsistent(store_);
}

TEST_F(TwoLevelTree, CursorDeleteMovesToThePreviousEntry) {
  // Within a page, and for the first entry of a non-leftmost leaf.
  const std::uint32_t first = keyNumber(*rootEntries(store_)[3]);
  QbxCursor other(store_);
  other.set(searchKey(first + 30), false);
  ASSERT_NE(other.fetch(), nullptr);
  QbxCursor cursor(store_);
  // Removing first + 20 moves the cursor to first + 10 within the page; removing first moves it to
  // first - 10, the last entry of the previous leaf.
  for (std::uint32_t k : {first + 20, first}) {
    cursor.set(searchKey(k), false);
    ASSERT_NE(cursor.fetch(), nullptr) << k;
    cursor.remove();
    QbxEntry* e = cursor.fetch();
    ASSERT_NE(e, nullptr) << k;
    EXPECT_EQ(keyNumber(*e), k - 10) << k;
    EXPECT_EQ(find(store_, *searchKey(k)), nullptr) << k;
  }
  // The other cursor on the page was detached and finds its entry again.
  EXPECT_FALSE(other.attached());
  ASSERT_NE(other.fetch(), nullptr);
  EXPECT_EQ(keyNumber(*other.fetch()), first + 30);
  expectConsistent(store_);
}

TEST(EntryTree, CursorDeleteOfTheFirstEntryLeavesTheCursorOnNothing) {
  QbxStore store;
  for (std::uint32_t n = 1; n <= 3; ++n) insert(store, numberedEntry(n));
  QbxCursor cursor(store);
  cursor.set(searchKey(1), false);
  ASSERT_NE(cursor.fetch(), nullptr);
  // Key 1 follows only the empty-key entry, so after the remove the cursor stands on that entry,
  // which fetch does not return.
  cursor.remove();
  EXPECT_EQ(cursor.fetch(), nullptr);
  cursor.remove();  // the empty-key entry stays
  EXPECT_NE(find(store, *makeEntry({})), nullptr);
  // The walk from the empty key sees only the two remaining keys.
  EXPECT_EQ(allKeys(store), (std::vector<std::uint32_t>{2, 3}));
}

TEST(EntryTree, CursorAppendsInOrderAcrossSplits) {
  QbxStore store;
  QbxCursor cursor(store);
  // The cursor starts on the empty key, and each insert leaves it on the new entry, as the fetch
  // below checks; 3000 such appends cross many leaf splits.
  cursor.set(makeEntry({}), false);
  (void)cursor.fetch();
  for (std::uint32_t n = 1; n <= 3000; ++n) {
    cursor.insert(numberedEntry(n, 4, 60));
    QbxEntry* e = cursor.fetch();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(keyNumber(*e), n);
  }
  const auto keys = allKeys(store);
  ASSERT_EQ(keys.size(), 3000u);
  for (std::uint32_t n = 1; n <= 3000; ++n) ASSERT_EQ(keys[n - 1], n);
  expectConsistent(store);
}

TEST_F(TwoLevelTree, CursorInsertOutsideItsLeafGoesWhereTheKeyBelongs) {
  // The cursor stands on the last entry of a leaf; keys before it and keys
  // of the next leaf's range must not land in its leaf.
  const auto separators = rootEntries(store_);
  const std::uint32_t nextFirst = keyNumber(*separators[3]);
  QbxCursor cursor(store_);
  cursor.set(searchKey(nextFirst - 10), false);
  ASSERT_NE(cursor.fetch(), nullptr);
  // An entry with no in-tree successor is the last one in its page.
  ASSERT_EQ(inTreeSuccessor(find(store_, *searchKey(nextFirst - 10))), nullptr)
      << "the cursor is not on its leaf's last entry";
  // The first key lies in the next leaf's range, the second lies before the cursor, and the third
  // lies between the cursor and the next leaf; each insert leaves the cursor on the new entry, so
  // each later insert starts from where the previous one landed.
  for (std::uint32_t k : {nextFirst + 5, nextFirst - 15, nextFirst - 5}) {
    cursor.insert(numberedEntry(k, 4, 8));
    ASSERT_NE(cursor.fetch(), nullptr);
    EXPECT_EQ(keyNumber(*cursor.fetch()), k);
    EXPECT_NE(find(store_, *searchKey(k)), nullptr) << k;
  }
  expectConsistent(store_);
}

TEST(EntryTree, WriterModeIsNeededForChanges) {
  support::TempDir dir;
  const std::string path = dir.file("a.QBX");
  { auto store = openWriter(path); insert(*store, numberedEntry(1)); }
  QbxStore reader;
  // Opened with flags 0x12 the store is a reader, so finds work, but each kind of change fails
  // with its own internal error number.
  ASSERT_EQ(reader.open(path, 0x12, ""), 0);
  QbxEntry* e = find(reader, *searchKey(1));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(internalErrorOf([&] { insert(reader, numberedEntry(2)); }), 1194);
  EXPECT_EQ(internalErrorOf([&] { deleteEntry(reader, e); }), 1203);
  QbxCursor cursor(reader);
  cursor.set(searchKey(1), false);
  ASSERT_NE(cursor.fetch(), nullptr);
  EXPECT_EQ(internalErrorOf([&] { cursor.insert(numberedEntry(3)); }), 231);
  EXPECT_EQ(internalErrorOf([&] { cursor.markPage(); }), 337);
}

}  // namespace
}  // namespace qbx::store
