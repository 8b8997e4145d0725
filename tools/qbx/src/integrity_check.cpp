/*
 * Checks a QBX file without writing to it. checkFile forms the full name, acquires the store
 * shared freely and runs Checker inside one read access, so the whole walk sees one committed
 * state. Checker notes a cut-short commit, runs the store's consistency check, loads each table's
 * definition, sort table and status records, then walks every page from the root and sorts each
 * leaf entry by its key's table number and kind. It counts records and key entries and gathers,
 * per key, the entries held and those the records form; afterwards it compares them and the status
 * counts.
 */
#include "qbx/inspector/integrity_check.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "check_tables.h"
#include "header_check.h"
#include "key_differences.h"
#include "key_forming.h"
#include "platform/endian.h"
#include "problem_log.h"
#include "qbx/detail/store_reading.h"
#include "qbx/detail/table_catalogue.h"
#include "qbx/driver/file_names.h"
#include "qbx/records/entry_keys.h"
#include "qbx/records/format.h"
#include "qbx/records/shared_stores.h"
#include "qbx/store/consistency_check.h"
#include "qbx/store/entry_tree.h"
#include "qbx/store/internal_error.h"
#include "qbx/store/page_tree.h"
#include "qbx/store/store.h"
#include "qbx/store/transaction.h"
#include "text_output.h"

namespace qbx::inspector {
namespace {

using store::QbxEntry;
using store::QbxPage;

// At most 24 bytes are shown, as 48 digits followed by "..."; for example, bytes 0A FF give
// "0AFF", and no bytes give "(empty)".
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  constexpr std::size_t kShown = 24;
  std::string s;
  for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  if (bytes.size() > kShown) s += "...";
  return s.empty() ? "(empty)" : s;
}

class Checker {
 public:
  Checker(store::QbxStore& s, ProblemLog& log, CheckSummary& summary)
      : store_(s), log_(log), summary_(summary) {}

  void run() {
    reportLog();
    // Without a committed tree, nothing past the header can be checked. Pages present in the
    // regions are a problem, while an empty file only earns a note.
    if (!detail::hasTree(store_.header())) {
      if (!store_.header().regionsEmpty()) {
        log_.problem("header: the file has pages but no tree was ever committed (change count 0)");
      } else {
        log_.note("the file holds no entries yet");
      }
      return;
    }
    for (const std::string& p : store::checkConsistency(store_)) log_.problem(p);
    // Tables must be loaded before the walk, because visit finds each entry's table and key marks
    // by number.
    loadTables();
    walkTree();
    for (TableState& t : tables_) finishTable(t);
    summary_.tables = static_cast<std::uint32_t>(tables_.size());
  }

 private:
  void reportLog() {
    const store::FileHeader& h = store_.header();
    // A non-empty log map means the log is complete and is read through; otherwise, differing log
    // bounds mean an incomplete log.
    if (!store_.cache().logMap().empty()) {
      log_.note(
          "a commit was cut short after its log was complete: the file is read through "
          "the log until a writer opens it");
    } else if (h.logStart() != h.logEnd()) {
      log_.note(
          "a commit was cut short before its log was complete: its changes are lost, the "
          "state before it stands");
    }
  }

  // The header's big-endian counter; table and record numbers above it were never issued.
  std::uint32_t counter() const { return platform::loadBe32(store_.header().recordCounter(), 0); }

  // --- Tables ------------------------------------------------------------------
  void loadTables() {
    std::vector<detail::TableNameRecord> names;
    try {
      // If the names cannot be read, the list stays empty, and the walk then reports every table
      // entry as having no name record.
      names = detail::listTableNames(store_);
    } catch (const store::InternalError& error) {
      log_.problem("the table name records cannot be read: " + describeError(90, error.number));
    }
    std::unordered_map<std::uint32_t, std::string> seen;
    for (const detail::TableNameRecord& r : names) {
      const std::string name = "table " + printable(r.name);
      if (r.name.empty()) log_.problem(name + "(empty name): a table name record without a name");
      // A table without a usable number is not loaded, so its entries are reported during the
      // walk.
      if (!r.number) {
        log_.problem(name + ": its name record does not hold a 4-byte table number");
        continue;
      }
      const std::uint32_t number = *r.number;
      // A number never issued is reported, but the table is still loaded.
      if (number == 0 || number > counter()) {
        log_.problem(name + ": table number " + std::to_string(number) +
                     " was never issued (the number counter stands at " +
                     std::to_string(counter()) + ")");
      }
      // The first table with a number keeps it; a later duplicate is reported and not loaded.
      if (const auto [it, fresh] = seen.emplace(number, r.name); !fresh) {
        log_.problem(name + ": table number " + std::to_string(number) +
                     " is also the number of table " + printable(it->second));
        continue;
      }
      TableState t;
      t.name = name;
      t.number = number;
      try {
        loadTable(t);
      } catch (const store::InternalError& error) {
        log_.problem(name + ": cannot be read: " + describeError(90, error.number));
        // With no definition and no key states, the walk only counts this table's entries.
        t.def.reset();
        t.keys.clear();
      }
      // The index is taken before the push, so it is the new table's place.
      byNumber_[number] = tables_.size();
      tables_.push_back(std::move(t));
    }
  }

  void loadTable(TableState& t) {
    auto def = std::make_unique<records::QbxTableDef>();
    if (const int result = detail::loadDefinition(store_, t.number, *def); result != 0) {
      log_.problem(t.name + ": its stored definition cannot be used: " + describeError(result));
    } else {
      t.def = std::move(def);
    }
    const auto sortKey = records::sortTableKey(t.number);
    const store::EntryPtr search = store::makeEntry(sortKey);
    if (const QbxEntry* e = store::find(store_, *search); e == nullptr) {
      // No sort table record is not damage; one of the wrong size is.
      log_.note(t.name + ": no sort table record; its keys are formed with the default collation");
    } else if (!records::decodeSortTableData(e->data())) {
      log_.problem(t.name + ": its sort table record holds " + std::to_string(e->data().size()) +
                   " bytes, not 1153");
    }
    t.status = detail::readStatus(store_, t.number, records::kStatusTableSelector);
    // Without a definition no key state is kept, and key entries are only counted.
    if (!t.def) return;
    t.keys.resize(t.def->keys.size());
    for (std::size_t k = 0; k < t.keys.size(); ++k) {
      const records::QbxKeyDef& key = t.def->keys[k];
      if (key.isDynamic()) continue;
      KeyState& ks = t.keys[k];
      ks.status = detail::readStatus(store_, t.number, key.keyNumber);
      // A non-zero mark means records from that number on are not yet in the key; 0 means the key
      // covers every record.
      if (ks.status) ks.mark = ks.status->counter2;
    }
  }

  TableState* tableOf(std::uint32_t number) {
    // Entries of one table lie together in key order, since their keys begin with the table
    // number, so the last lookup is usually the right one.
    if (last_ != nullptr && last_->number == number) return last_;
    const auto it = byNumber_.find(number);
    last_ = it == byNumber_.end() ? nullptr : &tables_[it->second];
    return last_;
  }

  std::string keyName(const TableState& t, std::size_t k) const {
    const records::OptText& label = t.def->keys[k].label;
    return t.name + " key " +
           (label && !label->empty() ? printable(*label) : "#" + std::to_string(k + 1));
  }

  // --- The walk over every entry ----------------------------------------------
  void walkTree() {
    QbxPage* root = nullptr;
    try {
      root = store::getRootPage(store_);
    } catch (const store::InternalError&) {
      return;  // reported by the consistency check
    }
    walkPage(root);
  }

  // Leaves in key order; a page that cannot be read has been reported by the
  // consistency check and is passed over, the walk going on after it.
  void walkPage(QbxPage* page) {
    // Each page number is walked once, even if several parents name it.
    if (!visited_.insert(page->number).second) return;
    ++summary_.pages;
    store::PagePin pin(page);
    for (QbxEntry* e = store::leftmost(page->tree); e != nullptr; e = store::inTreeSuccessor(e)) {
      if (page->isLeaf()) {
        visit(*e);
        continue;
      }
      QbxPage* child = nullptr;
      try {
        child = store_.getPage(e->childPage());
      } catch (const store::InternalError&) {
        continue;
      }
      // The walk descends only to a lower level, which keeps a bad child pointer from looping.
      if (child->level < page->level) walkPage(child);
    }
  }

  void visit(const QbxEntry& e) {
    ++summary_.entries;
    const auto key = e.key();
    if (key.empty()) return;  // the empty-key entry that starts every tree
    if (key[0] == records::kKindTableName || key[0] == 0xFF) return;  // names, transaction marker
    // Control entries are counted only in a file with no tables loaded.
    if (key.size() == store::kControlEntryKeySize && e.data().empty() && tables_.empty()) {
      // A transaction control file is a file without tables whose entries
      // are the numbers of the multi-file commits in progress; one that a
      // program left listed when it died is part of its committed state.
      ++summary_.listedTransactions;
      return;
    }
    if (key.size() < records::kTablePrefixSize) {
      log_.repeated("entries too short for a table",
                    "entry " + hex(key) + ": too short to belong to a table");
      return;
    }
    // The first 4 bytes of the key, big-endian, give the table number.
    const std::uint32_t number = platform::loadBe32(key, 0);
    TableState* t = tableOf(number);
    if (t == nullptr) {
      log_.repeated("entries of table number " + std::to_string(number),
                    "entry " + hex(key) + ": table number " + std::to_string(number) +
                        " has no table name record");
      return;
    }
    const std::uint8_t kind = key[records::kKindOffset];
    // Kinds up to kKindLastKey are key numbers from 0, so the kind indexes the table's keys.
    if (kind <= records::kKindLastKey) {
      visitKeyEntry(*t, kind, e);
      return;
    }
    switch (kind) {
      case records::kKindDataRecord:
        visitRecord(*t, e);
        return;
      case records::kKindStatus:
        if (key.size() != records::kStatusKeySize || e.data().size() != records::kStatusDataSize) {
          log_.problem(t->name + ": status record " + hex(key) + " is damaged (" +
                       std::to_string(key.size()) + "-byte key, " +
                       std::to_string(e.data().size()) + " bytes of data)");
        } else if (key[5] != records::kStatusTableSelector && t->def && key[5] >= t->keys.size()) {
          log_.problem(t->name + ": a status record for key number " + std::to_string(key[5]) +
                       ", which the definition does not have");
        }
        return;
      case records::kKindDefinitionChunk:
      case records::kKindSortTable:
        return;  // read with the table
      case records::kKindMemoChunk:
        visitMemoChunk(*t, e);
        return;
      default:
        log_.repeated(t->name + ": entries of unknown kind",
                      t->name + ": entry " + hex(key) + " is of no known kind");
    }
  }

  void visitKeyEntry(TableState& t, std::uint8_t k, const QbxEntry& e) {
    ++t.keyEntries;
    ++summary_.keyEntries;
    if (!t.def) return;
    if (k >= t.keys.size()) {
      log_.repeated(t.name + ": entries of key number " + std::to_string(k),
                    t.name + ": entry " + hex(e.key()) + " belongs to key number " +
                        std::to_string(k + 1) + ", which the definition does not have");
      return;
    }
    const records::QbxKeyDef& key = t.def->keys[k];
    const std::string name = keyName(t, k);
    if (key.isDynamic()) {
      log_.repeated(name + ": entries in the file",
                    name + ": a dynamic index has entry " + hex(e.key()) + " in the file");
      return;
    }
    // An entry of the wrong length is reported but still counted and compared below.
    if (e.keyLength != key.entryKeyLength() || e.data().size() != key.entryDataLength()) {
      log_.repeated(name + ": entries of the wrong length",
                    name + ": entry " + hex(e.key()) + " has a " + std::to_string(e.keyLength) +
                        "-byte key and " + std::to_string(e.data().size()) +
                        " bytes of data, not " + std::to_string(key.entryKeyLength()) + " and " +
                        std::to_string(key.entryDataLength()));
    }
    KeyState& ks = t.keys[k];
    ++ks.heldAll;
    const std::uint32_t n = records::trailingRecordNumber(e.all());
    // With a mark, only the entries of records before it are compared; the record number is read
    // from the end of the entry.
    if (ks.mark == 0 || n < ks.mark) ks.held.add(e.all());
  }

  void visitRecord(TableState& t, const QbxEntry& e) {
    ++t.records;
    ++summary_.records;
    const auto key = e.key();
    if (key.size() != records::kDataRecordKeySize) {
      log_.repeated(t.name + ": damaged record keys",
                    t.name + ": data record key " + hex(key) + " is not 9 bytes long");
      return;
    }
    const std::uint32_t n = records::trailingRecordNumber(key);
    // Every record number is kept for the memo owner check, including ones never issued.
    t.recordNumbers.push_back(n);
    if (n == 0 || n > counter()) {
      log_.repeated(t.name + ": record numbers never issued",
                    t.name + ": record number " + std::to_string(n) +
                        " was never issued (the number counter stands at " +
                        std::to_string(counter()) + ")");
    }
    if (!t.def) return;
    if (e.data().size() != t.def->recordLength) {
      log_.repeated(t.name + ": records of the wrong length",
                    t.name + ": record " + std::to_string(n) + " holds " +
                        std::to_string(e.data().size()) + " bytes, not the record length " +
                        std::to_string(t.def->recordLength));
      // A record of the wrong length forms no entries, so its key entries will show as held but
      // not formed.
      return;
    }
    // The stored data is turned into the program's record image in t.image, and each key's entry
    // is formed into the t.keyEntry scratch buffer.
    const std::span<const std::uint8_t> image = programImage(*t.def, e.data(), t.image);
    for (std::size_t k = 0; k < t.keys.size(); ++k) {
      const records::QbxKeyDef& keyDef = t.def->keys[k];
      KeyState& ks = t.keys[k];
      // Records at or past a key's mark are not yet in that key, so they form none of its entries.
      if (keyDef.isDynamic() || (ks.mark != 0 && n >= ks.mark)) continue;
      if (formRecordEntry(*t.def, keyDef, image, n, t.keyEntry)) ks.formed.add(t.keyEntry);
    }
  }

  void visitMemoChunk(TableState& t, const QbxEntry& e) {
    const auto key = e.key();
    if (key.size() != records::kMemoChunkKeySize) {
      log_.repeated(t.name + ": damaged memo chunks",
                    t.name + ": memo chunk " + hex(key) + " has a key of the wrong length");
      return;
    }
    // The memo number is the byte right after the table prefix and the record number.
    const std::uint8_t memo = key[records::kTablePrefixSize + records::kRecordNumberSize];
    if (t.def && memo >= t.def->memos.size()) {
      log_.repeated(t.name + ": memo chunks of unknown memos",
                    t.name + ": memo chunk " + hex(key) + " belongs to memo number " +
                        std::to_string(memo + 1) + ", which the definition does not have");
    }
    // Chunk data may hold up to kMemoChunkSize + 4 bytes.
    if (e.data().size() > records::kMemoChunkSize + 4) {
      log_.repeated(t.name + ": damaged memo chunks",
                    t.name + ": memo chunk " + hex(key) + " holds " +
                        std::to_string(e.data().size()) + " bytes");
    }
    t.memoRecordNumbers.push_back(platform::loadBe32(key, records::kTablePrefixSize));
  }

  // --- After the walk -----------------------------------------------------------
  void finishTable(TableState& t) {
    if (!t.status) {
      log_.problem(t.name + ": its status record is missing");
    } else if (t.status->counter1 != t.records) {
      log_.problem(t.name + ": its status record counts " + std::to_string(t.status->counter1) +
                   " records, the table holds " + std::to_string(t.records));
    }
    checkMemoOwners(t);
    if (!t.def) return;
    // The map is shared across tables, so it is emptied for each one.
    outOfDate_.clear();
    for (std::size_t k = 0; k < t.keys.size(); ++k) {
      const records::QbxKeyDef& key = t.def->keys[k];
      if (key.isDynamic()) continue;
      finishKey(t, k);
    }
    // Keys that records were appended to since their last build, one note per mark.
    for (const auto& [mark, names] : outOfDate_) {
      // Keys are grouped by mark: one key is named, while several give, for example, "table X: 2
      // keys are out of date from record 57 on".
      std::string text = names.size() == 1
                             ? names.front() + " is"
                             : t.name + ": " + std::to_string(names.size()) + " keys are";
      text += " out of date from record " + std::to_string(mark) +
              " on (records added since the last build); only the entries of earlier records "
              "are checked";
      log_.note(text);
    }
  }

  void finishKey(TableState& t, std::size_t k) {
    KeyState& ks = t.keys[k];
    const std::string name = keyName(t, k);
    if (!ks.status) {
      log_.problem(name + ": its status record is missing");
    } else if (ks.mark != 0) {
      if (ks.mark > counter()) {
        log_.problem(name + ": out of date from record " + std::to_string(ks.mark) +
                     ", a number never issued");
      } else {
        outOfDate_[ks.mark].push_back(name);
      }
    } else if (ks.status->counter1 != ks.heldAll) {
      log_.problem(name + ": its status record counts " + std::to_string(ks.status->counter1) +
                   " entries, the key holds " + std::to_string(ks.heldAll));
    }
    // Only when the held and formed collections differ are the individual differences listed.
    if (ks.held == ks.formed) return;
    log_.problem(name + ": its entries are not those its records form (" +
                 std::to_string(ks.held.count()) + " held, " + std::to_string(ks.formed.count()) +
                 " formed" + (ks.mark != 0 ? ", records before " + std::to_string(ks.mark) : "") +
                 ")");
    try {
      listKeyDifferences(store_, *t.def, t.def->keys[k], ks.mark, name, log_);
    } catch (const store::InternalError& error) {
      log_.problem(name + ": its differences cannot be listed: " + describeError(90, error.number));
    }
  }

  void checkMemoOwners(TableState& t) {
    if (t.memoRecordNumbers.empty()) return;
    // Sorting once lets binary_search test each memo chunk's record.
    std::sort(t.recordNumbers.begin(), t.recordNumbers.end());
    for (std::uint32_t n : t.memoRecordNumbers) {
      if (!std::binary_search(t.recordNumbers.begin(), t.recordNumbers.end(), n)) {
        log_.repeated(t.name + ": memo chunks without their record",
                      t.name + ": a memo chunk names record " + std::to_string(n) +
                          ", which the table does not hold");
      }
    }
  }

  store::QbxStore& store_;
  ProblemLog& log_;
  CheckSummary& summary_;
  std::vector<TableState> tables_;
  std::unordered_map<std::uint32_t, std::size_t> byNumber_;
  TableState* last_ = nullptr;
  std::unordered_set<std::int32_t> visited_;
  // An ordered map, so notes come in ascending mark order.
  std::map<std::uint32_t, std::vector<std::string>> outOfDate_;
};

}  // namespace

int checkFile(const std::string& path, std::string_view password, CheckSink& sink,
              CheckSummary* summary) {
  *summary = CheckSummary{};
  std::string full;
  // The path is completed with the default extension; an error here is returned as one that kept
  // the file from being opened.
  if (const int result = driver::formFullName(path, driver::kDefaultExtension, &full);
      result != 0) {
    return result;
  }
  ProblemLog log(sink);
  records::StoreUse use;
  int result = 0;
  try {
    // kOpenDenyNone lets other programs share the file freely during the check.
    result = records::acquireStore(full, store::kOpenDenyNone, password, &use);
  } catch (const store::InternalError& error) {
    log.problem("header: " + describeError(90, error.number));
    summary->problems = log.count();
    // An internal error while acquiring counts as a header problem, and the check counts as run.
    return 0;
  }
  if (result == detail::kInvalidDataFile) {
    log.problem("header: the file is refused: " + describeError(result));
    // A refused file has its header examined in detail so that each cause is listed.
    reportHeaderProblems(full, password, log);
    summary->problems = log.count();
    return 0;
  }
  // Any other error means the file could not be opened at all.
  if (result != 0) return result;
  // One access for the whole check: one committed state, read while other
  // programs go on reading (a writer's next commit waits for its end).
  int internalError = 0;
  Checker checker(*use, log, *summary);
  // readInStore runs the whole check inside one access. A non-zero result means it stopped, and
  // internalError carries the number of the error that stopped it.
  const int ran = detail::readInStore(*use, &internalError, [&] {
    checker.run();
    return 0;
  });
  if (ran != 0) log.problem("the check stopped: " + describeError(ran, internalError));
  // The log is finished before its count is taken, so the summary includes everything it reports
  // at the end.
  log.finish();
  summary->problems = log.count();
  return 0;
}

}  // namespace qbx::inspector
