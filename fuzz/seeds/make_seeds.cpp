// Writes the seed corpora of the fuzz targets from the real encoders: page
// images and store files written by the store, FieldDesc streams of the
// catalogue's declarations, definition streams of tables built from them,
// profile texts and filter expressions. The seeds are checked in; rerun this
// (scripts/fuzz --seeds) when an encoder changes.
//
//   fuzz_seeds <corpus directory>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert23/catalogue.h"
#include "fileaccess/call.h"
#include "fileaccess/declarations.h"
#include "fileaccess/error_state.h"
#include "fileaccess/field_desc.h"
#include "fileaccess/string_stack.h"
#include "platform/endian.h"
#include "qbx/driver/driver_entry.h"
#include "qbx/records/definition_stream.h"
#include "qbx/records/table_def_builder.h"
#include "qbx/sample/movie_sample.h"
#include "qbx/store/compression.h"
#include "qbx/store/entry.h"
#include "qbx/store/entry_tree.h"
#include "qbx/store/format.h"
#include "qbx/store/page.h"
#include "qbx/store/page_codec.h"
#include "qbx/store/page_tree.h"
#include "qbx/store/store.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace qbx::store;

// Root of the corpus, set once in main before any seed is written; each target gets a subdirectory
// of it.
fs::path gCorpus;

// Creates the target's directory as needed and replaces any file of that name; the stream is
// checked only after the write, which also catches a file that failed to open, and any failure
// ends the program.
void writeSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = gCorpus / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
    std::exit(1);
  }
}

void writeSeed(const std::string& target, const std::string& name, std::string_view text) {
  // The text's bytes, with no terminator added.
  writeSeed(target, name, Bytes(text.begin(), text.end()));
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty result.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Most significant byte first: 977 gives 00 00 03 D1.
Bytes bigEndian(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

// An entry keyed like a data record (table 1, kind 0xF3, record number n)
// whose data is a space-padded text, so that pages compress.
EntryPtr recordEntry(std::uint32_t n, std::size_t dataLength) {
  // For n = 12 and dataLength 40: key 00 00 00 01 F3 00 00 00 0C, data "Title 12" followed by 32
  // spaces.
  Bytes key = {0, 0, 0, 1, 0xF3};
  const Bytes number = bigEndian(n);
  key.insert(key.end(), number.begin(), number.end());
  Bytes data(dataLength, ' ');
  const std::string text = "Title " + std::to_string(n);
  // A title longer than the data is cut, so dataLength 0 gives an entry with the key alone.
  std::copy_n(text.begin(), std::min(text.size(), data.size()), data.begin());
  return makeEntry(key, data);
}

// ---- pages -----------------------------------------------------------------

struct OwnedPage {
  QbxPage page;
  // Entries released into the tree belong to it from then on, so the tree is freed once, here,
  // when the page goes out of scope.
  ~OwnedPage() { freeTree(page.tree); }
};

Bytes encoded(OwnedPage& p, std::int32_t number) {
  // The number is set before the size estimate is computed, and the block fields are written into
  // the encoded image afterwards.
  p.page.number = number;
  p.page.sizeEstimate = computeSizeEstimate(p.page);
  Bytes image = encodePage(p.page);
  writeBlockFields(p.page, image);
  return image;
}

void pageSeeds() {
  {
    OwnedPage p;  // the root of a new file: the empty-key entry alone
    inPageInsert(p.page.tree, newEntry(0, 0).release());
    writeSeed("store_page_decode", "empty_key_leaf", encoded(p, 0));
  }
  {
    OwnedPage p;  // records sharing key prefixes, compressible data
    inPageInsert(p.page.tree, newEntry(0, 0).release());
    for (std::uint32_t n = 1; n <= 12; ++n) inPageInsert(p.page.tree, recordEntry(n, 40).release());
    writeSeed("store_page_decode", "compressed_leaf", encoded(p, 3));
  }
  {
    OwnedPage p;  // entries of different lengths, data that does not compress
    for (std::uint32_t n = 1; n <= 6; ++n) {
      // Keys 977, 1954 and so on up to 5862; data of 3 to 18 bytes, each byte n*31 + i*7 cut to
      // eight bits.
      Bytes key = bigEndian(n * 977);
      Bytes data(n * 3);
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(n * 31 + i * 7);
      inPageInsert(p.page.tree, makeEntry(key, data).release());
    }
    writeSeed("store_page_decode", "plain_leaf", encoded(p, 1));
  }
  {
    OwnedPage p;  // an index page: separators with child numbers
    p.page.level = 1;
    for (std::uint32_t n = 0; n < 5; ++n) {
      // The first separator has the empty key, the others 100 to 400; the children are numbered 4,
      // 7, 10, 13 and 16.
      EntryPtr e = n == 0 ? newEntry(0, 0) : makeEntry(bigEndian(n * 100));
      e->child = 4 + n * 3;
      inPageInsert(p.page.tree, e.release());
    }
    writeSeed("store_page_decode", "index_page", encoded(p, 2));
  }
}

void compressionSeeds() {
  const auto seed = [](const std::string& name, const Bytes& plain) {
    // The output buffer is the plain length plus ten bytes; only the n bytes that compress reports
    // are kept.
    Bytes packed(plain.size() + 10);
    const std::size_t n = compress(plain, packed);
    Bytes input(2);
    // The seed is a two-byte little-endian plain length followed by the packed bytes; 15000 for
    // long_run still fits in 16 bits.
    platform::storeLe16(input, 0, static_cast<std::uint16_t>(plain.size()));
    input.insert(input.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n));
    writeSeed("store_expand", name, input);
  };
  Bytes spaces(300, ' ');
  std::copy_n("The Big Sleep", 13, spaces.begin());
  seed("text_and_spaces", spaces);
  Bytes runs;
  // Twenty runs of 4 to 23 bytes with byte values 0 to 19, 270 bytes in all.
  for (int i = 0; i < 20; ++i) runs.insert(runs.end(), static_cast<std::size_t>(4 + i), static_cast<std::uint8_t>(i));
  seed("many_runs", runs);
  seed("long_run", Bytes(15000, 0));
  Bytes mixed;
  // 200 bytes of i*37 cut to eight bits, then a run of 130 bytes: 330 in all.
  for (int i = 0; i < 200; ++i) mixed.push_back(static_cast<std::uint8_t>(i * 37));
  mixed.insert(mixed.end(), 130, 0xB0);
  seed("literals_then_run", mixed);
}

// ---- store files ---------------------------------------------------------------

constexpr unsigned kCreateExclusive = 0x112;

void storeFileSeeds(const fs::path& scratch) {
  // Each file is created anew in the scratch directory, filled in writer mode and closed, then
  // read back and given to three targets; the header target gets at most the first 512 bytes.
  const auto create = [&](const std::string& name, auto&& fill) {
    const fs::path path = scratch / name;
    QbxStore store;
    if (store.open(path.string(), kCreateExclusive, "") != 0) std::exit(1);
    store.enterWriterMode();
    fill(store);
    store.close();
    const Bytes bytes = readFile(path);
    writeSeed("store_open_walk", name, bytes);
    writeSeed("store_open_update", name, bytes);
    writeSeed("store_file_header", name,
              Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(512, bytes.size()))));
  };
  // A tree that held an entry and lost it again: the root page holds only
  // the empty-key entry, and it is written.
  create("empty_tree", [](QbxStore& s) {
    insert(s, recordEntry(1, 10));
    // Same key as the entry inserted above but no data, used only to find that entry.
    const EntryPtr key = recordEntry(1, 0);
    deleteEntry(s, find(s, *key));
  });
  create("one_page", [](QbxStore& s) {
    for (std::uint32_t n = 1; n <= 8; ++n) insert(s, recordEntry(n, 30));
  });
  create("two_levels", [](QbxStore& s) {
    for (std::uint32_t n = 1; n <= 200; ++n) insert(s, recordEntry(n, 40));
  });
  create("large_entries", [](QbxStore& s) {
    // Data that does not compress: pages of several size classes.
    for (std::uint32_t n = 1; n <= 4; ++n) {
      // Data of 700, 1400, 2100 and 2800 bytes, each byte then overwritten with i*131 + n.
      EntryPtr e = recordEntry(n, 700 * n);
      std::span<std::uint8_t> data = e->data();
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + n);
      insert(s, std::move(e));
    }
  });

  // A commit caught between prepare and finish: the header at offset 0
  // points at a pending log holding the new pages and header.
  const fs::path path = scratch / "pending_log";
  QbxStore store;
  if (store.open(path.string(), kCreateExclusive, "") != 0) std::exit(1);
  store.enterWriterMode();
  for (std::uint32_t n = 1; n <= 30; ++n) insert(store, recordEntry(n, 20));
  // The first commit puts 30 records on disk; the next ten are only prepared, and the file is read
  // at that point.
  if (store.commit() != 0) std::exit(1);
  for (std::uint32_t n = 31; n <= 40; ++n) insert(store, recordEntry(n, 20));
  if (store.prepare() != 0) std::exit(1);
  writeSeed("store_open_walk", "pending_log", readFile(path));
  writeSeed("store_open_update", "pending_log", readFile(path));
  // finish and close run after the bytes were read, so they do not change the pending_log seeds.
  if (store.finish() != 0) std::exit(1);
  store.close();

  writeSeed("store_file_header", "fresh", [] {
    // A header with only its magic set; every other field stays as constructed.
    FileHeader h;
    h.setMagic();
    return Bytes(h.bytes().begin(), h.bytes().end());
  }());
}

// ---- declarations ---------------------------------------------------------------

Bytes withRecordLength(std::uint32_t length, std::span<const std::uint8_t> stream) {
  // Four-byte little-endian record length, then the stream unchanged.
  Bytes out(4);
  platform::storeLe32(out, 0, length);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

void fieldDescSeeds() {
  // Both catalogue streams carry the catalogue's own record length.
  writeSeed("fileaccess_field_desc", "catalogue_source",
            withRecordLength(convert23::kRecordLength, convert23::sourceStream()));
  writeSeed("fileaccess_field_desc", "catalogue_target",
            withRecordLength(convert23::kRecordLength, convert23::targetStream()));

  // Options exercised below: 3 by 2 dimensions on a field and on a group, a negative offset
  // adjustment, and a name attribute with a picture.
  fileaccess::FieldOptions dims;
  dims.dimensions = {3, 2};
  fileaccess::FieldOptions over;
  over.offsetAdjustment = -4;
  fileaccess::FieldOptions named;
  named.nameAttribute = "Title";
  named.picture = "@s20";
  fileaccess::FieldDescWriter w;
  w.group("")
      .string("T:TITLE", 20, named)
      .longField("T:COUNT")
      .ulongField("T:OVER", over)
      .shortField("T:GRID", dims)
      .decimal("T:VALUE", 4, 2)
      .pdecimal("T:ODD", 3, 1)
      .cstring("T:NOTE", 10)
      .pstring("T:CODE", 6)
      .fixed(fileaccess::kTypeDate, "T:DATE")
      .realField("T:REAL")
      .group("T:WHEN", dims)
      .byteField("T:DAY")
      .ushortField("T:MONTH")
      .endGroup()
      .endGroup();
  const auto stream = w.finish();
  // Without a finished stream there is no seed to write, so the program stops.
  if (!stream) std::exit(1);
  // The record is as long as its furthest field: 20+4+12+4+3+10+6+4+8+18.
  writeSeed("fileaccess_field_desc", "every_type", withRecordLength(89, *stream));

  fileaccess::FieldDescWriter one;
  // The smallest stream: one unnamed group holding one unnamed 4-byte long field.
  one.group("").longField("").endGroup();
  writeSeed("fileaccess_field_desc", "one_long", withRecordLength(4, *one.finish()));
}

void compactSeeds() {
  Bytes all;
  // Values on either side of 32, 8192 and 2097152, and plus and minus 536870911; the encodings are
  // concatenated, each at most four bytes long.
  for (std::int32_t v : {0, 1, -1, 31, 32, -32, 8191, 8192, 2097151, 2097152, 536870911, -536870911}) {
    std::array<std::uint8_t, 4> out{};
    const std::size_t n = fileaccess::encodeCompact(v, out);
    all.insert(all.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  }
  writeSeed("fileaccess_compact", "boundaries", all);
  Bytes words(16);
  // Raw little-endian words rather than encodings, the first being 536870912, one past the largest
  // value encoded above.
  platform::storeLe32(words, 0, 536870912u);
  platform::storeLe32(words, 4, 0x80000000u);
  platform::storeLe32(words, 8, 0xE0000001u);
  platform::storeLe32(words, 12, 12345u);
  writeSeed("fileaccess_compact", "words", words);
}

void definitionSeed(const std::string& name, fileaccess::FileBlock& block) {
  std::unique_ptr<qbx::records::QbxTableDef> def;
  // Either a nonzero result or a missing definition ends the program.
  if (qbx::records::buildTableDef(block, def) != 0 || !def) {
    std::fprintf(stderr, "cannot build the definition of %s\n", name.c_str());
    std::exit(1);
  }
  writeSeed("records_definition", name, qbx::records::encodeDefinition(*def));
}

void definitionSeeds() {
  definitionSeed("catalogue_source", convert23::REELCATALOG1);
  definitionSeed("catalogue_target", convert23::REELCATALOG2);

  // A small table with a blob (stream version 2) and a dynamic index.
  fileaccess::FieldDescWriter w;
  w.group("").string("T:NAME", 12).decimal("T:VALUE", 4, 2).endGroup();
  const Bytes stream = *w.finish();
  // The record buffer, the key and memo descriptors and their tables are locals that stay alive
  // through the build call below.
  std::vector<std::uint8_t> record(16);
  fileaccess::KeyDesc key;
  key.label = "T:NAMEKEY";
  key.labelLength = fileaccess::kTextZeroTerminated;
  key.keyFlags = fileaccess::kKeyIndex;
  fileaccess::MemoDesc blob;
  blob.label = "T:PICTURE";
  blob.labelLength = fileaccess::kTextZeroTerminated;
  blob.memoSize = 100;
  blob.memoFlags = fileaccess::kMemoBlob;
  fileaccess::KeyDesc* keys[] = {&key};
  fileaccess::MemoDesc* memos[] = {&blob};
  fileaccess::FileBlock block;
  block.name = "SMALL";
  block.nameLength = fileaccess::kTextZeroTerminated;
  block.recordLength = 16;
  block.recordDesc = stream.data();
  block.recordBuffer = record.data();
  block.keyCount = 1;
  block.keyTable = keys;
  block.memoCount = 1;
  block.memoTable = memos;
  // The key points back at the block, which had to exist first.
  key.declaringFile = &block;
  definitionSeed("blob_and_index", block);
}

// ---- whole files written through the driver -------------------------------------

void sampleSeed(const fs::path& scratch, const std::string& name, std::uint32_t records,
                std::uint64_t seed, convert23::Layout layout) {
  const fs::path path = scratch / (name + ".rcx");
  qbx::sample::SampleOptions options;
  options.records = records;
  options.seed = seed;
  options.layout = layout;
  // The sample is written through the driver entry to name.rcx and then read whole; any error ends
  // the program with the driver's text.
  const qbx::sample::SampleResult result =
      qbx::sample::writeSample(path.string(), options, &qbx::driver::DriverEntry);
  if (result.error != 0) {
    std::fprintf(stderr, "sample %s: error %d %s\n", name.c_str(), result.error,
                 result.errorText.c_str());
    std::exit(1);
  }
  writeSeed("driver_open_read", name, readFile(path));
}

// A table of its own declaration in a file: a title and a count, a unique
// key on the title, a DUP key on the count, a text memo and a blob.
class MemoTable {
 public:
  // A 24-byte record of spaces: a 20-byte title, then the 4-byte count at offset 20.
  explicit MemoTable(const std::string& name) : name_(name), record_(24, ' ') {
    fileaccess::FieldDescWriter w;
    w.group("").string("M:TITLE", 20).longField("M:COUNT").endGroup();
    stream_ = *w.finish();
    block_.driverEntry = &qbx::driver::DriverEntry;
    // The block points into name_, so name_ must stay unchanged while the block is in use.
    block_.name = name_.c_str();
    block_.nameLength = fileaccess::kTextZeroTerminated;
    block_.attributes = fileaccess::kAttrCreate;
    block_.recordLength = static_cast<std::uint32_t>(record_.size());
    block_.recordDesc = stream_.data();
    block_.recordBuffer = record_.data();
    titleKey_.label = "M:TITLEKEY";
    titleKey_.labelLength = fileaccess::kTextZeroTerminated;
    titleKey_.componentCount = 1;
    titleKey_.components = titleComponents_;
    countKey_.label = "M:COUNTKEY";
    countKey_.labelLength = fileaccess::kTextZeroTerminated;
    countKey_.keyFlags = fileaccess::kKeyDup;
    countKey_.componentCount = 1;
    countKey_.components = countComponents_;
    titleKey_.declaringFile = &block_;
    countKey_.declaringFile = &block_;
    block_.keyCount = 2;
    block_.keyTable = keys_;
    notes_.label = "M:NOTES";
    notes_.labelLength = fileaccess::kTextZeroTerminated;
    // The text memo is 40 bytes long; the blob gets no size here.
    notes_.memoSize = 40;
    picture_.label = "M:PICTURE";
    picture_.labelLength = fileaccess::kTextZeroTerminated;
    picture_.memoFlags = fileaccess::kMemoBlob | fileaccess::kMemoBinary;
    block_.memoCount = 2;
    block_.memoTable = memos_;
  }

  template <class... Args>
  void call(fileaccess::DriverOp op, Args... args) {
    (void)fileaccess::Call(op, block_, args...);
    // Any error reported after the call ends the program, naming the operation and its code.
    if (fileaccess::ERRORCODE() != 0) {
      std::fprintf(stderr, "%s: driver operation %d gives %d\n", name_.c_str(),
                   static_cast<int>(op), fileaccess::ERRORCODE());
      std::exit(1);
    }
  }

  // CREATE, OPEN, the records by ADD (every third with a blob), CLOSE.
  void write(std::uint32_t records) {
    fileaccess::clearError();
    call(fileaccess::DriverOp::kCreate);
    call(fileaccess::DriverOp::kOpen, std::int32_t{0x12});
    for (std::uint32_t i = 0; i < records; ++i) {
      std::fill(record_.begin(), record_.end(), std::uint8_t{' '});
      // Distinct titles: 3 and the record count share no factor.
      const std::string title = "Title " + std::to_string((i * 3) % records);
      std::copy(title.begin(), title.end(), record_.begin());
      // Counts cycle through 0, 1 and 2, so several records share a count, as the DUP key allows.
      platform::storeLe32(record_, 20, i % 3);
      // The text memo is filled only once its descriptor has a buffer; a text such as "notes of
      // Title 3" is padded with spaces to 40 bytes.
      if (notes_.memoBuffer != nullptr) {
        const std::string text = "notes of " + title;
        std::fill_n(notes_.memoBuffer, notes_.memoSize, ' ');
        std::copy_n(text.begin(), std::min<std::size_t>(text.size(), notes_.memoSize),
                    notes_.memoBuffer);
      }
      if (i % 3 == 0) {
        // Records 0, 3 and 6 get blobs of 100, 250 and 400 bytes; the bytes go onto the string
        // stack, and BLOB_TAKE takes them for memo 2, the picture, over offsets 0 to size - 1.
        std::string bytes(100 + 50 * i, '\0');
        for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>(b * 13 + i);
        fileaccess::stringStack().push(bytes);
        call(fileaccess::DriverOp::kBlobTake, std::int32_t{2}, std::int32_t{0},
             static_cast<std::int32_t>(bytes.size()) - 1);
      }
      call(fileaccess::DriverOp::kAdd);
    }
    call(fileaccess::DriverOp::kClose);
  }

 private:
  std::string name_;
  std::vector<std::uint8_t> record_;
  std::vector<std::uint8_t> stream_;
  std::int32_t titleComponents_[1] = {1};
  std::int32_t countComponents_[1] = {2};
  fileaccess::KeyDesc titleKey_;
  fileaccess::KeyDesc countKey_;
  // The tables hold the addresses of members declared above them.
  fileaccess::KeyDesc* keys_[2] = {&titleKey_, &countKey_};
  fileaccess::MemoDesc notes_;
  fileaccess::MemoDesc picture_;
  fileaccess::MemoDesc* memos_[2] = {&notes_, &picture_};
  fileaccess::FileBlock block_;
};

void driverSeeds(const fs::path& scratch) {
  sampleSeed(scratch, "catalogue_empty", 0, 1, convert23::Layout::kOld);
  sampleSeed(scratch, "catalogue_old", 3, 1, convert23::Layout::kOld);
  sampleSeed(scratch, "catalogue_new", 2, 7, convert23::Layout::kNew);

  const fs::path memos = scratch / "memos.QBX";
  // Seven records, so records 0, 3 and 6 carry blobs.
  MemoTable(memos.string()).write(7);
  writeSeed("driver_open_read", "memos_and_blobs", readFile(memos));

  // Two tables in one file: a catalogue and a memo table beside it.
  const fs::path two = scratch / "two_tables.QBX";
  // The sample is written as .rcx and renamed; the memo table is then created in that same file
  // through its full name with \!NOTES appended.
  sampleSeed(scratch, "two_tables", 2, 3, convert23::Layout::kOld);
  fs::rename(scratch / "two_tables.rcx", two);
  MemoTable(two.string() + "\\!NOTES").write(4);
  writeSeed("driver_open_read", "two_tables", readFile(two));

  // The store's own files: no table at all, or entries that are no records.
  for (const auto& entry : fs::directory_iterator(gCorpus / "store_open_walk")) {
    writeSeed("driver_open_read", "store_" + entry.path().filename().string(),
              readFile(entry.path()));
  }
}

// ---- texts ------------------------------------------------------------------

void textSeeds() {
  // CR LF line endings, the same section named in two cases, a comment line, and a semicolon after
  // a value.
  writeSeed("platform_profile", "trace",
            "; driver settings\r\n[RDQUILLBOX]\r\nProfile=1\r\nTraceFile = \"/tmp/q.log\"\r\n"
            "Details=1 ; not a comment\r\n[rdquillbox]\r\nprofile=0\r\n");
  // An unclosed section, a repeated [B], an empty section name, a line with no key, a line without
  // =, and padding around a key and a quoted value.
  writeSeed("platform_profile", "odd_lines",
            "before=section\n[A\nk=v\n[B]  \n=novalue\nnoequals\n  key  =  'quoted '  \n"
            "[B]\nKEY=second\n[]\nx=y\n");
  writeSeed("platform_expression", "compare",
            "MOV:YEAR >= 1940 AND MOV:YEAR < 1950 AND MOV:TITLE ~= 'the big sleep'");
  writeSeed("platform_expression", "nested",
            "NOT (MOV:GENRE = 'Crime' OR (MOV:VALUE <= -.25 AND NOT _COUNT2)) OR 'O''Hara' <> 'x'");
  // The expression, a zero byte, a 32-byte text, then the doubles 1946 and 12.5 in the host's byte
  // order.
  Bytes withRecord;
  const std::string text = "mov:title > 'M' or mov:value = 12.5";
  withRecord.assign(text.begin(), text.end());
  withRecord.push_back(0);
  const std::string title = "Notorious       Film Noir       ";
  withRecord.insert(withRecord.end(), title.begin(), title.end());
  Bytes numbers(16);
  const double year = 1946;
  const double value = 12.5;
  std::memcpy(numbers.data(), &year, 8);
  std::memcpy(numbers.data() + 8, &value, 8);
  withRecord.insert(withRecord.end(), numbers.begin(), numbers.end());
  writeSeed("platform_expression", "with_record", withRecord);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  gCorpus = argv[1];
  // mkdtemp replaces the XXXXXX in place with the name of a freshly made directory.
  std::string pattern = (fs::temp_directory_path() / "qbx-seeds-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path scratch = pattern;

  pageSeeds();
  compressionSeeds();
  // storeFileSeeds has to run before driverSeeds, which copies the store_open_walk seeds.
  storeFileSeeds(scratch);
  fieldDescSeeds();
  compactSeeds();
  definitionSeeds();
  driverSeeds(scratch);
  textSeeds();

  // The scratch directory is removed only on this path; an earlier exit leaves it behind.
  fs::remove_all(scratch);
  return 0;
}
