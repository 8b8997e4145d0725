// Opening a whole file made of arbitrary bytes through the driver and reading
// everything in it.
//
// Input: the whole file. It is read three ways, as programs read files:
//   1. through the reading interface (include/qbx): the file's header
//      figures, its tables, each stored definition and its declaration text;
//   2. every table through the driver entry with a FileBlock that declares
//      no record (OPEN takes the stored definition) and has a descriptor for
//      every key and memo a table can have: every record in record-number
//      order with its memos and blobs, each field decoded, then the records
//      in the order of every key;
//   3. the file's default table with both catalogue declarations (OPEN
//      compares the stored definition with the declared one; 47 for the
//      other layout), read in record-number order and in every key's order
//      into the declared record buffer.
// Any error code is an expected answer to a damaged file. A crash, a
// sanitizer report, a hang, an allocation beyond the fuzzer's limit, or
// record numbers that do not rise in record-number order are faults.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "convert23/catalogue_file.h"
#include "fileaccess/call.h"
#include "fileaccess/declarations.h"
#include "fileaccess/error_state.h"
#include "fileaccess/string_stack.h"
#include "harness/scratch_file.h"
#include "qbx/driver/driver_entry.h"
#include "qbx/driver/file_names.h"
#include "qbx/driver/qbx_file.h"
#include "qbx/qbx.h"
#include "qbx/records/format.h"

namespace {

using fileaccess::Call;
using fileaccess::DriverOp;

constexpr std::int32_t kReadDenyNone = 0x40;
// Bytes of a blob fetched with BLOB_YIELD: its start and its end.
constexpr std::int32_t kBlobSample = 4096;
constexpr std::size_t kMaxMemos = 255;

// Keeps the optimiser from dropping reads whose values are not used.
volatile std::uint32_t gSink = 0;

void touch(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  gSink = gSink + sum;
}
void touch(const std::string& text) {
  touch({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

struct TableToRead {
  std::string fullName;  // the file's full name, "\!" and the table's stored name
  qbx::TableDefinition definition;
};

// Step 1: what the reading interface tells about the file. Gives the tables
// whose stored definitions can be used.
std::vector<TableToRead> inspect(const std::string& path) {
  std::vector<TableToRead> found;
  qbx::Database db;
  if (db.open(path) != 0) return found;
  qbx::FileInfo info;
  if (db.fileInfo(&info) != 0) return found;
  std::vector<qbx::TableInfo> tables;
  if (db.tables(&tables) != 0) return found;
  std::string defaultTable;
  (void)db.defaultTable(&defaultTable);
  for (const qbx::TableInfo& t : tables) {
    if (t.definitionError != 0) continue;
    TableToRead table;
    if (db.definition(t.name, &table.definition) != 0) continue;
    std::string declaration;
    if (db.declaration(t.name, &declaration) == 0) touch(declaration);
    table.fullName = qbx::driver::tableFullName(db.fullName(), t.name);
    found.push_back(std::move(table));
  }
  return found;
}

// A FileBlock opened on one table: the driver keeps its state until CLOSE
// discards it. A block still attached after CLOSE is kept for the rest of
// the run, as a program keeps its declarations.
class OpenTable {
 public:
  OpenTable() = default;
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;
  virtual ~OpenTable() = default;

  fileaccess::FileBlock& block() { return *block_; }

  // OPEN: 0 or the driver's error.
  int open() {
    fileaccess::clearError();
    (void)Call(DriverOp::kOpen, *block_, kReadDenyNone);
    return fileaccess::ERRORCODE();
  }
  static void close(std::unique_ptr<OpenTable> table) {
    if (table->block_->driverState == nullptr) return;
    fileaccess::clearError();
    (void)Call(DriverOp::kClose, *table->block_);
    if (table->block_->driverState == nullptr) return;
    static auto* retired = new std::vector<std::unique_ptr<OpenTable>>();
    retired->push_back(std::move(table));
  }

 protected:
  fileaccess::FileBlock* block_ = nullptr;
};

// The table opened with its stored definition.
class StoredTable final : public OpenTable {
 public:
  explicit StoredTable(std::string fullName)
      : name_(std::move(fullName)), keys_(qbx::records::kMaxKeyCount), memos_(kMaxMemos) {
    for (fileaccess::KeyDesc& k : keys_) keyTable_.push_back(&k);
    for (fileaccess::MemoDesc& m : memos_) memoTable_.push_back(&m);
    own_.driverEntry = &qbx::driver::DriverEntry;
    own_.name = name_.data();
    own_.nameLength = static_cast<std::int32_t>(name_.size());
    own_.keyCount = static_cast<std::uint8_t>(keys_.size());
    own_.keyTable = keyTable_.data();
    own_.memoCount = static_cast<std::uint8_t>(memos_.size());
    own_.memoTable = memoTable_.data();
    block_ = &own_;
  }
  fileaccess::KeyDesc* key(std::size_t k) { return &keys_[k]; }
  const fileaccess::MemoDesc& memo(std::size_t m) const { return memos_[m]; }

 private:
  std::string name_;
  std::vector<fileaccess::KeyDesc> keys_;
  std::vector<fileaccess::KeyDesc*> keyTable_;
  std::vector<fileaccess::MemoDesc> memos_;
  std::vector<fileaccess::MemoDesc*> memoTable_;
  fileaccess::FileBlock own_;
};

// The default table opened with a catalogue declaration.
class CatalogueTable final : public OpenTable {
 public:
  explicit CatalogueTable(convert23::Layout layout) : file_(layout, 0) {
    file_.block().driverEntry = &qbx::driver::DriverEntry;
    block_ = &file_.block();
  }
  convert23::CatalogueFile& file() { return file_; }

 private:
  convert23::CatalogueFile file_;
};

// NEXT until it fails; calls each(record number) after every record read.
// Record numbers rise in record-number order (a damaged file may hold a
// record numbered 0, which no program was given).
template <class Each>
void readAll(fileaccess::FileBlock& block, bool fileOrder, bool memos, Each each) {
  std::uint32_t last = 0;
  bool first = true;
  for (;;) {
    fileaccess::clearError();
    if (!memos) (void)Call(DriverOp::kNoMemo, block);
    (void)Call(DriverOp::kNext, block);
    if (fileaccess::ERRORCODE() != 0) return;
    const auto number = static_cast<std::uint32_t>(Call(DriverOp::kPointerFile, block));
    if (fileaccess::ERRORCODE() != 0) return;
    if (fileOrder) {
      if (!first && number <= last) std::abort();
      first = false;
      last = number;
    }
    each(number);
  }
}

void readBlobs(fileaccess::FileBlock& block, const qbx::TableDefinition& def) {
  for (std::size_t m = 0; m < def.memos.size(); ++m) {
    if (!def.memos[m].blob) continue;
    const auto blob = static_cast<std::int32_t>(m + 1);
    fileaccess::clearError();
    const std::int32_t size = Call(DriverOp::kBlobSize, block, blob);
    if (fileaccess::ERRORCODE() != 0 || size <= 0) continue;
    const std::int32_t firstEnd = std::min(size, kBlobSample) - 1;
    const std::int32_t lastStart = std::max(0, size - kBlobSample);
    for (const auto& [first, last] : {std::pair{0, firstEnd}, std::pair{lastStart, size - 1}}) {
      fileaccess::clearError();
      (void)Call(DriverOp::kBlobYield, block, blob, first, last);
      if (auto text = fileaccess::stringStack().pop()) touch(*text);
    }
  }
}

void decodeAll(const qbx::TableDefinition& def, std::span<const std::uint8_t> record) {
  for (std::size_t f = 0; f < def.fields.size(); ++f) {
    for (std::uint32_t e = 0; e < def.fields[f].elementCount; ++e) {
      touch(qbx::decodeField(def, f, record, e).text);
    }
  }
}

// Step 2: a table through its stored definition.
void readStored(const TableToRead& t) {
  auto owned = std::make_unique<StoredTable>(t.fullName);
  StoredTable& table = *owned;
  if (table.open() == 0) {
    const auto* file = static_cast<const qbx::driver::QbxFile*>(table.block().driverState);
    if (file != nullptr && file->def && file->def->recordBuffer != nullptr &&
        file->def->recordLength == t.definition.recordLength &&
        file->def->memos.size() == t.definition.memos.size()) {
      const std::span<const std::uint8_t> record(file->def->recordBuffer, file->def->recordLength);
      fileaccess::FileBlock& block = table.block();
      fileaccess::clearError();
      (void)Call(DriverOp::kSetFile, block);
      if (fileaccess::ERRORCODE() == 0) {
        readAll(block, true, true, [&](std::uint32_t) {
          decodeAll(t.definition, record);
          // The program's view of each memo: the buffer its descriptor
          // was given, as long as the memo.
          for (std::size_t m = 0; m < file->def->memos.size(); ++m) {
            const qbx::records::QbxMemoDef& memo = file->def->memos[m];
            const fileaccess::MemoDesc& desc = table.memo(m);
            if (memo.isBlob() || desc.memoBuffer == nullptr) continue;
            touch({reinterpret_cast<const std::uint8_t*>(desc.memoBuffer), memo.size});
          }
          readBlobs(block, t.definition);
        });
      }
      for (std::size_t k = 0; k < t.definition.keys.size(); ++k) {
        fileaccess::clearError();
        (void)Call(DriverOp::kSetKey, block, table.key(k));
        if (fileaccess::ERRORCODE() != 0) continue;
        readAll(block, false, false, [&](std::uint32_t) { touch(record); });
      }
    }
  }
  OpenTable::close(std::move(owned));
}

// Step 3: the default table through a catalogue declaration.
void readCatalogue(const std::string& path, convert23::Layout layout) {
  auto owned = std::make_unique<CatalogueTable>(layout);
  CatalogueTable& table = *owned;
  if (table.file().setName(path) && table.open() == 0) {
    fileaccess::FileBlock& block = table.block();
    const std::span<const std::uint8_t> record = table.file().record();
    fileaccess::clearError();
    (void)Call(DriverOp::kSetFile, block);
    if (fileaccess::ERRORCODE() == 0)
      readAll(block, true, false, [&](std::uint32_t) { touch(record); });
    for (std::uint32_t k = 0; k < fileaccess::effectiveKeyCount(block); ++k) {
      fileaccess::clearError();
      (void)Call(DriverOp::kSetKey, block, block.keyTable[k]);
      if (fileaccess::ERRORCODE() != 0) continue;
      readAll(block, false, false, [&](std::uint32_t) { touch(record); });
    }
  }
  OpenTable::close(std::move(owned));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = qbx::fuzz::scratchPath("read.QBX");
  qbx::fuzz::writeScratchFile(path, std::span<const std::uint8_t>(data, size));
  for (const TableToRead& t : inspect(path)) readStored(t);
  readCatalogue(path, convert23::Layout::kOld);
  readCatalogue(path, convert23::Layout::kNew);
  fileaccess::clearError();
  return 0;
}
