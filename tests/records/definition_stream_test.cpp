/*
 * Checks the stored form of a record declaration: writeDefinition encodes a QbxTableDef into a
 * byte stream cut into numbered chunks, readDefinition rebuilds a table from those chunks, and
 * compareDefinition tells whether a table's layout matches what is stored. A map-backed Chunks
 * object serves as both sink and source, so tests can inspect, trim or patch the stored bytes
 * between writing and reading. Tables come from Declaration builds, and reads go into a table
 * built from an empty declaration. The tests cover round trips, exact header bytes, the version
 * rule, chunk splitting, which differences comparison ignores, checks made on read, and short or
 * random streams.
 */
#include "qbx/records/definition_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "declaration_fixture.h"
#include "qbx/records/result_codes.h"

namespace qbx::records {
namespace {

using fileaccess::FieldDescWriter;
using fileaccess::FieldOptions;
using testing::Declaration;
using Bytes = std::vector<std::uint8_t>;

// Chunks kept by number, as the entry tree keeps definition chunks.
class Chunks final : public DefinitionChunkSink, public DefinitionChunkSource {
 public:
  // Stores a copy of the piece under its number; writing the same number again replaces the
  // earlier bytes.
  int storeChunk(std::uint16_t chunk, std::span<const std::uint8_t> piece) override {
    chunks[chunk].assign(piece.begin(), piece.end());
    return kOk;
  }
  // Returns how many bytes were copied: an unknown number gives 0, and a stored piece longer than
  // the chunk size is cut to fit out.
  std::size_t loadChunk(std::uint16_t chunk,
                        std::span<std::uint8_t, kDefinitionChunkSize> out) override {
    auto it = chunks.find(chunk);
    if (it == chunks.end()) return 0;
    const std::size_t n = std::min(it->second.size(), out.size());
    std::copy_n(it->second.begin(), n, out.begin());
    return n;
  }
  std::map<std::uint16_t, Bytes> chunks;
};

// EXPECT rather than ASSERT, so a failed write is reported but the caller still gets whatever
// chunks were stored.
Chunks written(const QbxTableDef& def) {
  Chunks c;
  EXPECT_EQ(writeDefinition(def, c), kOk);
  return c;
}

// A declaration using every stored type, both memo kinds and several keys.
Declaration catalogue() {
  FieldDescWriter w;
  FieldOptions named;
  named.nameAttribute = "Title";
  FieldOptions pictured;
  pictured.picture = "@n$9.2";
  FieldOptions overA;
  // overA moves a field back 4 bytes onto the one before it, which the table records as the
  // overlay flag checked on fields 2 and 15.
  overA.offsetAdjustment = -4;
  w.group("")
      .string("T:TITLE", 20, named)
      .longField("T:COUNT")
      .ulongField("T:ULONG", overA)
      .shortField("T:SHORT")
      .ushortField("T:USHORT")
      .byteField("T:BYTE")
      .fixed(fileaccess::kTypeDate, "T:DATE")
      .fixed(fileaccess::kTypeTime, "T:TIME")
      .fixed(fileaccess::kTypeSreal, "T:SREAL")
      .realField("T:REAL")
      .decimal("T:VALUE", 4, 2)
      .cstring("T:NOTE", 10, pictured)
      .pstring("T:CODE", 6)
      .group("T:WHEN")
      .longField("T:DAY")
      .pdecimal("T:ODD", 4, 1, overA)
      .endGroup()
      .endGroup();
  // Groups count as fields too, so field numbers run 0 to 15: T:WHEN is 13, T:DAY 14, T:ODD 15.
  Declaration d = Declaration::of(w, 83);
  // Components are 1-based field numbers, negative for descending: {1, -2} is T:TITLE ascending
  // then T:COUNT descending. The stream holds them 0-based, so {14} ends it as field 13.
  d.key({1, -2}, fileaccess::kKeyDup | fileaccess::kKeyNocase, "T:TITLEKEY", "TitleKey");
  d.key({11}, fileaccess::kKeyOpt | fileaccess::kKeyPrimary, "T:VALUEKEY");
  // An empty component list gives a dynamic index, the 0x60 flags seen in HeaderAndTextForms.
  d.key({}, fileaccess::kKeyIndex, "T:DYNAMIC");
  d.key({14}, fileaccess::kKeyIndex | fileaccess::kKeyCarried, "T:WHENIDX");
  d.memo(500, 0, "T:NOTES");
  // This blob memo is what makes the catalogue's stream version 2.
  d.memo(2000, fileaccess::kMemoBlob | fileaccess::kMemoBinary, "T:PICTURE");
  return d;
}

TEST(DefinitionStream, ReadBackGivesTheDeclaredLayout) {
  Declaration d = catalogue();
  auto def = d.build();
  ASSERT_TRUE(def);
  Chunks chunks = written(*def);

  // No descriptor bytes and length 0 build an empty table, so everything checked below comes from
  // the stream.
  Declaration bare(Bytes{}, 0);
  auto read = bare.build();
  ASSERT_TRUE(read);
  ASSERT_EQ(readDefinition(*read, chunks), kOk);

  EXPECT_EQ(read->recordLength, def->recordLength);
  ASSERT_EQ(read->fields.size(), def->fields.size());
  for (std::size_t i = 0; i < def->fields.size(); ++i) {
    SCOPED_TRACE("field " + std::to_string(i));
    const QbxFieldDef& a = def->fields[i];
    const QbxFieldDef& b = read->fields[i];
    EXPECT_EQ(b.type, a.type);
    EXPECT_EQ(b.offset, a.offset);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.elementCount, a.elementCount);
    EXPECT_EQ(b.totalSize, a.totalSize);
    EXPECT_EQ(b.overlay, a.overlay);
    EXPECT_EQ(b.fieldNumber, a.fieldNumber);
    EXPECT_EQ(b.places, a.places);
    EXPECT_EQ(b.elementSize, a.elementSize);
    EXPECT_EQ(b.elementLength, a.elementLength);
    EXPECT_EQ(b.picture, a.picture);
  }
  ASSERT_EQ(read->memos.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read->memos[i].label, def->memos[i].label);
    EXPECT_EQ(read->memos[i].externalName, def->memos[i].externalName);
    EXPECT_EQ(read->memos[i].size, def->memos[i].size);
    EXPECT_EQ(read->memos[i].flags, def->memos[i].flags);
    // Reading gives each memo a buffer of its size filled with spaces.
    EXPECT_EQ(std::string(read->memos[i].buffer.get(), read->memos[i].size),
              std::string(def->memos[i].size, ' '));
  }
  ASSERT_EQ(read->keys.size(), def->keys.size());
  for (std::size_t i = 0; i < def->keys.size(); ++i) {
    SCOPED_TRACE("key " + std::to_string(i));
    const QbxKeyDef& a = def->keys[i];
    const QbxKeyDef& b = read->keys[i];
    EXPECT_EQ(b.label, a.label);
    EXPECT_EQ(b.externalName, a.externalName);
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(b.keyNumber, a.keyNumber);
    EXPECT_EQ(b.valueLength, a.valueLength);
    ASSERT_EQ(b.components.size(), a.components.size());
    for (std::size_t c = 0; c < a.components.size(); ++c) {
      EXPECT_EQ(b.components[c].field, a.components[c].field);
      EXPECT_EQ(b.components[c].descending, a.components[c].descending);
    }
  }
  // What was read writes the same stream again, and matches the declaration.
  EXPECT_EQ(encodeDefinition(*read), encodeDefinition(*def));
  EXPECT_EQ(compareDefinition(*def, chunks), DefinitionMatch::kMatches);
}

TEST(DefinitionStream, HeaderAndTextForms) {
  FieldDescWriter w;
  w.group("").longField("").endGroup();  // a field without label or NAME
  Declaration d = Declaration::of(w, 4);
  d.key({}, fileaccess::kKeyIndex, "");  // empty label, absent NAME
  auto def = d.build();
  ASSERT_TRUE(def);
  const Bytes stream = encodeDefinition(*def);
  const Bytes expected = {
      1,    0,    4, 0, 1, 0, 0, 0, 1, 0,  // version, record length, 1 field, 0 memos, 1 key
      6,    0,    0,                       // LONG at offset 0
      0,    1,                             // absent name
      1,    0,    4, 0, 0, 0, 0, 0,        // 1 element, 4 bytes, no overlay, field 0
      0,    1,                             // key NAME absent
      0,    0,                             // key label empty
      0x60, 0,    0,                       // INDEX | dynamic, no components
  };
  EXPECT_EQ(stream, expected);

  Chunks chunks = written(*def);
  Declaration bare(Bytes{}, 0);
  auto read = bare.build();
  ASSERT_EQ(readDefinition(*read, chunks), kOk);
  // An absent name reads back as nullopt while an empty label stays present but empty, so the
  // stream keeps the two apart.
  EXPECT_FALSE(read->fields[0].name.has_value());
  EXPECT_FALSE(read->keys[0].externalName.has_value());
  ASSERT_TRUE(read->keys[0].label.has_value());
  EXPECT_TRUE(read->keys[0].label->empty());
}

TEST(DefinitionStream, VersionTwoWithABlob) {
  Declaration d = Declaration::of(FieldDescWriter().group("").longField("T:A").endGroup(), 4);
  d.memo(10, fileaccess::kMemoBlob);
  auto def = d.build();
  ASSERT_TRUE(def);
  // The version is the first byte of the stream; one blob memo raises it from 1 to 2.
  EXPECT_EQ(encodeDefinition(*def)[0], 2);
}

// The version byte must agree with the memos (2 exactly when one is a blob):
// otherwise the table read from the stream would not match the stream.
TEST(DefinitionStream, ReadRefusesAVersionThatDisagreesWithTheMemos) {
  struct Case {
    const char* name;
    std::uint32_t memoFlags;  // of the one memo; none without
    std::uint8_t version;
    int result;
  };
  // Sentinel meaning the case declares no memo at all.
  constexpr std::uint32_t kNoMemo = 0xFFFFFFFF;
  const Case cases[] = {
      {"no memo, version 1", kNoMemo, 1, kOk},
      {"no memo, version 2", kNoMemo, 2, kErrInvalidRecordDeclaration},
      {"text memo, version 1", 0, 1, kOk},
      {"text memo, version 2", 0, 2, kErrInvalidRecordDeclaration},
      {"blob, version 2", fileaccess::kMemoBlob, 2, kOk},
      {"blob, version 1", fileaccess::kMemoBlob, 1, kErrInvalidRecordDeclaration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Declaration d = Declaration::of(FieldDescWriter().group("").longField("T:A").endGroup(), 4);
    if (c.memoFlags != kNoMemo) d.memo(10, c.memoFlags);
    auto def = d.build();
    ASSERT_TRUE(def);
    Chunks chunks = written(*def);
    // Byte 0 of chunk 0 is the version; overwriting it makes the stream disagree with the memos it
    // lists.
    chunks.chunks[0][0] = c.version;
    Declaration bare(Bytes{}, 0);
    auto read = bare.build();
    ASSERT_EQ(readDefinition(*read, chunks), c.result);
    if (c.result == kOk) {
      EXPECT_EQ(compareDefinition(*read, chunks), DefinitionMatch::kMatches);
    } else {
      // A refused read leaves the target's lists as the bare build made them, empty.
      EXPECT_TRUE(read->fields.empty());
      EXPECT_TRUE(read->memos.empty());
    }
  }
}

TEST(DefinitionStream, ChunkSizes) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> chunkSizes;
  };
  const std::vector<Case> cases = {
      {1024, {512, 512, 0}},  // a multiple of 512 ends with an empty chunk
      {1023, {512, 511}},
      {1025, {512, 512, 1}},
      {512, {512, 0}},
      {100, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Declaration d = Declaration::of(FieldDescWriter().group("").longField("T:A").endGroup(), 4);
    // Key items besides the label: NAME 00 01, label zero, flags, count, one component.
    auto probe = d.build();
    // base is the stream length without the key plus the key's fixed items, so a label of c.length
    // - base characters makes the whole stream exactly c.length bytes; for 1023 that gives chunks
    // of 512 and 511.
    const std::size_t base = encodeDefinition(*probe).size() + 2 + 1 + 1 + 2 + 4;
    probe.reset();
    ASSERT_GT(c.length, base);
    d.key({1}, 0, std::string(c.length - base, 'K'));
    auto def = d.build();
    ASSERT_TRUE(def);
    ASSERT_EQ(encodeDefinition(*def).size(), c.length);
    Chunks chunks = written(*def);
    std::vector<std::size_t> sizes;
    std::uint16_t expectNumber = 0;
    // std::map iterates in key order, so this also checks the chunks are numbered 0, 1, 2 without
    // gaps.
    for (const auto& [number, bytes] : chunks.chunks) {
      EXPECT_EQ(number, expectNumber++);
      sizes.push_back(bytes.size());
    }
    EXPECT_EQ(sizes, c.chunkSizes);
    EXPECT_EQ(compareDefinition(*def, chunks), DefinitionMatch::kMatches);
  }
}

struct Mutation {
  const char* name;
  std::function<void(QbxTableDef&)> change;
  DefinitionMatch expected;
};

TEST(DefinitionStream, CompareRules) {
  const auto kMatch = DefinitionMatch::kMatches;
  const auto kDiffers = DefinitionMatch::kLayoutDiffers;
  // Among ignored differences, a blob's size (memo 1) does not count while a text memo's size
  // (memo 0) does; changing a memo's flags is ignored unless it moves the version, as the last
  // case shows.
  const std::vector<Mutation> cases = {
      {"nothing", [](QbxTableDef&) {}, kMatch},
      // Ignored differences.
      {"field name", [](QbxTableDef& t) { t.fields[0].name = "Other"; }, kMatch},
      {"DECIMAL places", [](QbxTableDef& t) { t.fields[10].places = 3; }, kMatch},
      {"DECIMAL element size", [](QbxTableDef& t) { t.fields[10].elementSize = 2; }, kMatch},
      {"string element length", [](QbxTableDef& t) { t.fields[0].elementLength = 5; }, kMatch},
      {"picture", [](QbxTableDef& t) { t.fields[11].picture = "@s10"; }, kMatch},
      {"absent picture", [](QbxTableDef& t) { t.fields[11].picture.reset(); }, kMatch},
      {"memo flags", [](QbxTableDef& t) { t.memos[0].flags = kMemoBinary; }, kMatch},
      {"memo label", [](QbxTableDef& t) { t.memos[0].label = "T:OTHER"; }, kMatch},
      {"key NAME attribute", [](QbxTableDef& t) { t.keys[0].externalName = "Else"; }, kMatch},
      {"key label", [](QbxTableDef& t) { t.keys[1].label.reset(); }, kMatch},
      {"key PRIMARY bit", [](QbxTableDef& t) { t.keys[1].flags &= ~kKeyPrimary; }, kMatch},
      {"blob size", [](QbxTableDef& t) { t.memos[1].size = 64000; }, kMatch},
      // Layout differences.
      {"record length", [](QbxTableDef& t) { t.recordLength = 84; }, kDiffers},
      {"field type", [](QbxTableDef& t) { t.fields[1].type = fileaccess::kTypeUlong; }, kDiffers},
      {"field offset", [](QbxTableDef& t) { t.fields[1].offset = 21; }, kDiffers},
      {"element count", [](QbxTableDef& t) { t.fields[1].elementCount = 2; }, kDiffers},
      {"total size", [](QbxTableDef& t) { t.fields[0].totalSize = 19; }, kDiffers},
      {"overlay flag", [](QbxTableDef& t) { t.fields[2].overlay = 0; }, kDiffers},
      {"field number", [](QbxTableDef& t) { t.fields[3].fieldNumber = 4; }, kDiffers},
      {"field count", [](QbxTableDef& t) { t.fields.pop_back(); }, kDiffers},
      {"memo size", [](QbxTableDef& t) { t.memos[0].size = 501; }, kDiffers},
      {"memo count", [](QbxTableDef& t) { t.memos.pop_back(); }, kDiffers},
      {"key count", [](QbxTableDef& t) { t.keys.pop_back(); }, kDiffers},
      {"key DUP flag", [](QbxTableDef& t) { t.keys[0].flags &= ~kKeyDup; }, kDiffers},
      {"key NOCASE flag", [](QbxTableDef& t) { t.keys[0].flags &= ~kKeyNoCase; }, kDiffers},
      {"key bit 3", [](QbxTableDef& t) { t.keys[3].flags &= ~kKeyBit3; }, kDiffers},
      {"component count", [](QbxTableDef& t) { t.keys[0].components.pop_back(); }, kDiffers},
      {"component field", [](QbxTableDef& t) { t.keys[1].components[0].field = 9; }, kDiffers},
      {"component direction", [](QbxTableDef& t) { t.keys[0].components[1].descending = false; },
       kDiffers},
      // A blob turning into a memo changes the stream's version.
      {"blob turned memo", [](QbxTableDef& t) { t.memos[1].flags = 0; }, kDiffers},
  };
  // The chunks come from an unchanged catalogue; each case builds a fresh one, changes one thing
  // and compares it with them.
  Declaration stored = catalogue();
  auto storedDef = stored.build();
  ASSERT_TRUE(storedDef);
  Chunks chunks = written(*storedDef);
  for (const Mutation& m : cases) {
    SCOPED_TRACE(m.name);
    Declaration d = catalogue();
    auto def = d.build();
    ASSERT_TRUE(def);
    m.change(*def);
    EXPECT_EQ(compareDefinition(*def, chunks), m.expected);
  }
}

TEST(DefinitionStream, ReadChecksTheStoredDefinition) {
  // Each mutation writes a stream that a build would have refused; the read must reject it and
  // leave the target table as built.
  const std::vector<Mutation> cases = {
      {"record length 15001", [](QbxTableDef& t) { t.recordLength = 15001; }, {}},
      {"unsupported type", [](QbxTableDef& t) { t.fields[1].type = fileaccess::kTypeBfloat4; }, {}},
      {"PDECIMAL without overlay", [](QbxTableDef& t) { t.fields[15].overlay = 0; }, {}},
      {"overlay flag 2", [](QbxTableDef& t) { t.fields[15].overlay = 2; }, {}},
      {"field beyond the record", [](QbxTableDef& t) { t.fields[14].offset = 80; }, {}},
      {"size not the type's", [](QbxTableDef& t) { t.fields[1].totalSize = 3; }, {}},
      {"string size not elements times length",
       [](QbxTableDef& t) { t.fields[0].elementLength = 3; }, {}},
      {"DECIMAL element size 0", [](QbxTableDef& t) { t.fields[10].elementSize = 0; }, {}},
      {"field number out of place", [](QbxTableDef& t) { t.fields[4].fieldNumber = 9; }, {}},
      {"component on a dimensioned field",
       [](QbxTableDef& t) {
         // Making T:COUNT two LONGs keeps its size rule consistent (2 × 4 = 8), so the refusal
         // comes from key 0 using it as a component.
         t.fields[1].elementCount = 2;
         t.fields[1].totalSize = 8;
         t.fields[2].offset = 24;  // keep the fields apart
       },
       {}},
      {"memo above 64000", [](QbxTableDef& t) { t.memos[0].size = 64001; }, {}},
      {"key flag outside the known bits", [](QbxTableDef& t) { t.keys[1].flags |= 0x80; }, {}},
      {"dynamic index with components", [](QbxTableDef& t) { t.keys[0].flags |= kKeyDynamic; }, {}},
      {"241 keys", [](QbxTableDef& t) { t.keys.resize(241); }, {}},
  };
  for (const Mutation& m : cases) {
    SCOPED_TRACE(m.name);
    Declaration d = catalogue();
    auto def = d.build();
    ASSERT_TRUE(def);
    m.change(*def);
    // Renumbering keeps key numbers sequential after a mutation, so in the 241-key case only the
    // count is wrong.
    for (std::size_t i = 0; i < def->keys.size(); ++i) def->keys[i].keyNumber = static_cast<std::uint8_t>(i);
    Chunks chunks = written(*def);

    Declaration other = catalogue();
    auto target = other.build();
    ASSERT_TRUE(target);
    EXPECT_EQ(readDefinition(*target, chunks), kErrInvalidRecordDeclaration);
    // The table keeps its own lists and links.
    EXPECT_EQ(target->fields.size(), 16u);
    EXPECT_EQ(target->keys.size(), 4u);
    // The declaration's first key still points at the table's first key, so the failed read left
    // the key list in place.
    EXPECT_EQ(other.keys()[0].driverKey, &target->keys[0]);
  }
}

TEST(DefinitionStream, ReadRefusesAKeyTooLongForAPage) {
  FieldDescWriter w;
  w.group("").string("T:A", 7521).string("T:B", 1).endGroup();
  Declaration d = Declaration::of(w, 7522);
  // The build accepts this key; the third component is added after it, so the oversized key
  // reaches the stream and only readDefinition can refuse it.
  d.key({1, 2});
  auto def = d.build();
  ASSERT_TRUE(def);
  def->keys[0].components.push_back({1, false});  // T:B again: 7523 bytes of value
  Chunks chunks = written(*def);
  Declaration bare(Bytes{}, 0);
  auto read = bare.build();
  EXPECT_EQ(readDefinition(*read, chunks), kErrInvalidRecordDeclaration);
}

TEST(DefinitionStream, MissingBytesReadAsZero) {
  Declaration d = catalogue();
  auto def = d.build();
  ASSERT_TRUE(def);
  Chunks chunks = written(*def);
  Bytes& last = chunks.chunks.rbegin()->second;
  // The stream ends with the last key's component: field 13 (0D 00), ascending (00 00).
  ASSERT_GE(last.size(), 4u);
  // Checked before trimming, so a change to the catalogue's last key fails here instead of
  // corrupting the test.
  ASSERT_EQ(Bytes(last.end() - 4, last.end()), (Bytes{13, 0, 0, 0}));
  last.resize(last.size() - 3);  // keep 0D; 00 00 00 are missing now
  Declaration bare(Bytes{}, 0);
  auto read = bare.build();
  // The three missing bytes read as zero, which is what they held, so the read table re-encodes
  // identically.
  ASSERT_EQ(readDefinition(*read, chunks), kOk);
  EXPECT_EQ(encodeDefinition(*read), encodeDefinition(*def));
  EXPECT_EQ(compareDefinition(*def, chunks), DefinitionMatch::kMatches);

  // With no chunks at all everything reads as zero: version 0 is refused,
  // and a comparison sees a different layout.
  Chunks none;
  EXPECT_EQ(readDefinition(*read, none), kErrInvalidRecordDeclaration);
  EXPECT_EQ(compareDefinition(*def, none), DefinitionMatch::kLayoutDiffers);
}

// The stream ends with the last key's component: field 13 (0D 00), then
// ascending (00 00). Patching them gives components the build would refuse.
TEST(DefinitionStream, ReadChecksComponents) {
  struct Case {
    const char* name;
    Bytes tail;
    int expected;
  };
  const std::vector<Case> cases = {
      {"as written", {13, 0, 0, 0}, kOk},
      {"descending", {13, 0, 1, 0}, kOk},
      {"last field", {15, 0, 0, 0}, kOk},
      {"beyond the fields", {16, 0, 0, 0}, kErrInvalidRecordDeclaration},
      {"far beyond the fields", {0xFF, 0xFF, 0, 0}, kErrInvalidRecordDeclaration},
      {"descending 2", {13, 0, 2, 0}, kErrInvalidRecordDeclaration},
  };
  Declaration d = catalogue();
  auto def = d.build();
  ASSERT_TRUE(def);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chunks chunks = written(*def);
    Bytes& last = chunks.chunks.rbegin()->second;
    ASSERT_GE(last.size(), 4u);
    ASSERT_EQ(Bytes(last.end() - 4, last.end()), (Bytes{13, 0, 0, 0}));
    // Overwrites the last four bytes in place: the field number, low byte first, then the
    // direction.
    std::copy(c.tail.begin(), c.tail.end(), last.end() - 4);
    Declaration bare(Bytes{}, 0);
    auto read = bare.build();
    EXPECT_EQ(readDefinition(*read, chunks), c.expected);
  }
}

// Streams of random bytes are refused or read, never read out of bounds.
TEST(DefinitionStream, GarbageIsReadSafely) {
  // A fixed seed makes every run use the same 300 streams, so a failure can be reproduced.
  std::mt19937 rng(12345);
  Declaration d = catalogue();
  auto def = d.build();
  const Bytes good = encodeDefinition(*def);
  for (int round = 0; round < 300; ++round) {
    Bytes stream = good;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int f = 0; f < flips; ++f) stream[rng() % stream.size()] = static_cast<std::uint8_t>(rng());
    // Truncating anywhere from 0 to the full length also covers empty streams and ones ending
    // inside an item.
    stream.resize(rng() % (stream.size() + 1));
    Chunks chunks;
    // Cut into 512-byte chunks numbered from 0, as the writer cuts them, except that an exact
    // multiple of 512 gets no trailing empty chunk here.
    for (std::size_t at = 0, n = 0; at < stream.size(); at += 512, ++n) {
      chunks.chunks[static_cast<std::uint16_t>(n)].assign(
          stream.begin() + static_cast<std::ptrdiff_t>(at),
          stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + 512, stream.size())));
    }
    Declaration bare(Bytes{}, 0);
    auto read = bare.build();
    // Every stream must give one of the two known results; compareDefinition then runs over the
    // same chunks with its result discarded, only completing without crashing matters.
    const int rc = readDefinition(*read, chunks);
    EXPECT_TRUE(rc == kOk || rc == kErrInvalidRecordDeclaration);
    (void)compareDefinition(*def, chunks);
  }
}

}  // namespace
}  // namespace qbx::records
