/*
 * Checks a store for damage and returns each problem it finds as a line of text. Checker walks the
 * page tree from the root, counting how often it reaches each page number. While it walks, it
 * checks each page's level, that its first entry matches the separator above it, and that leaf
 * keys rise strictly from the empty key onwards. checkRegions then compares the pages reached with
 * the slot regions the header describes, and the file's length with its logical end. Internal
 * errors raised while pages are read are recorded as problems, so the walk goes on.
 */
#include "qbx/store/consistency_check.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "qbx/store/entry_tree.h"
#include "qbx/store/internal_error.h"
#include "qbx/store/page_tree.h"
#include "qbx/store/slot_allocator.h"
#include "qbx/store/store.h"

namespace qbx::store {
namespace {

class Checker {
 public:
  explicit Checker(QbxStore& store) : store_(store) {}

  std::vector<std::string> run() {
    QbxPage* root = nullptr;
    // A root that cannot be read is one problem; the region check still runs, and then every slot
    // is reported as unreachable.
    try {
      root = getRootPage(store_);
    } catch (const InternalError& e) {
      problem("root page " + std::to_string(store_.header().rootPage()) + ": internal error " +
              std::to_string(e.number));
    }
    // The root is given -1, so its own level is not checked; each child is expected one level
    // below its parent.
    if (root != nullptr) walk(root, -1, nullptr);
    checkRegions();
    return std::move(problems_);
  }

 private:
  void problem(std::string text) { problems_.push_back(std::move(text)); }

  // Uppercase hex of the key bytes, two digits per byte, so that keys holding any byte value print
  // readably; an empty key prints as "(empty)".
  static std::string hex(const QbxEntry& e) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : e.key()) {
      s += digits[b >> 4];
      s += digits[b & 15];
    }
    return s.empty() ? "(empty)" : s;
  }

  // Walks a page and everything below it; separator is the entry that led
  // here (none for the root), expectedLevel -1 for the root.
  void walk(QbxPage* page, int expectedLevel, const QbxEntry* separator) {
    const std::string name = "page " + std::to_string(page->number);
    // A page reached a second time is reported and not walked again, so a damaged tree that loops
    // still ends.
    if (++visits_[page->number] > 1) {
      problem(name + " is reached more than once");
      return;
    }
    if (expectedLevel >= 0 && page->level != expectedLevel) {
      problem(name + " has level " + std::to_string(page->level) + ", expected " +
              std::to_string(expectedLevel));
    }
    if (page->tree == nullptr) {
      problem(name + " holds no entry");
      return;
    }
    QbxEntry* first = leftmost(page->tree);
    // The separator must equal the child's first entry, not merely lie at or below it.
    if (separator != nullptr && compareEntries(*first, *separator) != 0) {
      problem(name + " begins with " + hex(*first) + " but its separator is " + hex(*separator));
    }
    // The page stays pinned while its children are fetched, so its entries stay usable during the
    // loop.
    PagePin pin(page);
    for (QbxEntry* e = first; e != nullptr; e = inTreeSuccessor(e)) {
      if (page->isLeaf()) {
        leafEntry(name, *e);
        continue;
      }
      QbxPage* child = nullptr;
      try {
        child = store_.getPage(e->childPage());
      } catch (const InternalError& err) {
        problem(name + ": child " + std::to_string(e->childPage()) + " gives internal error " +
                std::to_string(err.number));
      }
      if (child != nullptr) walk(child, page->level - 1, e);
    }
  }

  void leafEntry(const std::string& name, const QbxEntry& e) {
    // The first leaf entry of the whole walk must carry the empty key; after that, each key must
    // be strictly above the previous one, across leaf boundaries too.
    if (last_ == nullptr) {
      if (e.keyLength != 0) problem(name + ": the tree does not begin with the empty-key entry");
    } else if (compareKeys(last_->key(), e.key()) >= 0) {
      problem(name + ": " + hex(e) + " does not follow " + hex(*last_));
    }
    // An owned copy of the key is kept, not a pointer into the page.
    last_ = copyKey(e);
  }

  // The slots that no walk reached, as runs: a damaged header may describe
  // millions of slots that the file does not hold, and each run is one
  // problem, found without visiting the slots one by one.
  void checkRegions() {
    const FileHeader& h = store_.header();
    std::vector<std::uint32_t> reached;
    reached.reserve(visits_.size());
    for (const auto& [number, count] : visits_) {
      // Negative page numbers are left out of the region check.
      if (number >= 0) reached.push_back(static_cast<std::uint32_t>(number));
    }
    std::sort(reached.begin(), reached.end());
    for (int c = 1; c <= format::kMaxClass; ++c) {
      const std::uint32_t start = h.regionStart(c);
      const std::uint32_t end = h.regionEnd(c);
      const auto size = static_cast<std::uint32_t>(c);
      if (end <= start) continue;
      std::uint32_t next = start;  // the first slot not yet accounted for
      for (auto it = std::lower_bound(reached.begin(), reached.end(), start);
           it != reached.end() && *it < end; ++it) {
        if ((*it - start) % size != 0 || *it < next) continue;  // reported below
        if (*it > next) unreachable(c, next, *it - size);
        next = *it + size;
      }
      // The last slot begins at most one slot size below the region's end.
      if (next < end) unreachable(c, next, start + (end - 1 - start) / size * size);
    }
    // Every reached page must sit on a slot boundary of some region, or its number cannot be a
    // slot the allocator handed out.
    for (const auto& [number, count] : visits_) {
      if (number < 0) continue;
      bool atSlot = false;
      for (int c = 1; c <= format::kMaxClass && !atSlot; ++c) {
        const auto n = static_cast<std::uint32_t>(number);
        atSlot = h.regionStart(c) <= n && n < h.regionEnd(c) &&
                 (n - h.regionStart(c)) % static_cast<std::uint32_t>(c) == 0;
      }
      if (!atSlot) problem("page " + std::to_string(number) + " is not at a slot of a region");
    }
    std::uint64_t length = 0;
    // The length is compared only when the file is open and its size can be read.
    if (store_.diskFile().hasHandle() && store_.diskFile().file().size(&length) == 0 &&
        length < h.logicalEnd()) {
      problem("the file ends at " + std::to_string(length) + ", before its logical end " +
              std::to_string(h.logicalEnd()));
    }
  }

  // Slots first to last (both included) of class c hold no reachable page.
  void unreachable(int c, std::uint32_t first, std::uint32_t last) {
    const std::string cls = " of class " + std::to_string(c);
    if (first == last) {
      problem("slot " + std::to_string(first) + cls + " holds no reachable page");
      return;
    }
    // Slots are c apart, so for 19 to 22 in class 3 the count is (22 - 19) / 3 + 1 = 2.
    const std::uint32_t count = (last - first) / static_cast<std::uint32_t>(c) + 1;
    problem("slots " + std::to_string(first) + " to " + std::to_string(last) + cls + " (" +
            std::to_string(count) + " slots) hold no reachable page");
  }

  QbxStore& store_;
  std::vector<std::string> problems_;
  // Page number to visit count; its keys are also the pages checkRegions treats as reached.
  std::unordered_map<std::int32_t, int> visits_;
  EntryPtr last_;
};

}  // namespace

// A fresh Checker for each call, so no state carries over; an empty result means no problem was
// found.
std::vector<std::string> checkConsistency(QbxStore& store) { return Checker(store).run(); }

}  // namespace qbx::store
