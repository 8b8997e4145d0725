/*
 * Tests of buildTableDef, which turns a declaration's file block into a table definition of
 * fields, keys and memos. A testing Declaration gathers a FieldDescWriter stream, a record length,
 * keys and memos; its build and buildError run the builder on the block it holds. The tests cover
 * the limits that refuse a declaration and the error code each refusal gives. They check how field
 * offsets and overlay marks follow from OVER adjustments, and how key components and lengths are
 * derived. They also check the links the built definition sets on the declaration's key and memo
 * entries, which are cleared when the definition is freed and left unset when a build fails.
 */
#include "qbx/records/table_def_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "declaration_fixture.h"
#include "qbx/records/result_codes.h"

namespace qbx::records {
namespace {

using fileaccess::FieldDescWriter;
using fileaccess::FieldOptions;
using testing::Declaration;

// A field laid relative to where the previous field ends: T:B ends at 8, so over(-8) puts T:AOVER
// at 0, and T:AOVER ends at 4, so over(4) puts T:C at 8.
FieldOptions over(std::int32_t adjustment) {
  FieldOptions o;
  o.offsetAdjustment = adjustment;
  return o;
}

// Array dimensions for a field; a key component may name a field with dimensions {1} but not {3}.
FieldOptions dims(std::vector<std::int32_t> d) {
  FieldOptions o;
  o.dimensions = std::move(d);
  return o;
}

// Two LONGs at offsets 0 and 4, so key components 1 and 2 exist and 3 does not; a record length
// other than 8 probes the length limit.
Declaration simple(std::uint32_t recordLength = 8) {
  FieldDescWriter w;
  w.group("").longField("T:A").longField("T:B").endGroup();
  return Declaration::of(w, recordLength);
}

// Nested groups, innermost holding one LONG.
Declaration nested(int depth) {
  FieldDescWriter w;
  w.group("");
  for (int i = 0; i < depth; ++i) w.group("T:G" + std::to_string(i));
  w.longField("T:X");
  for (int i = 0; i < depth; ++i) w.endGroup();
  w.endGroup();
  return Declaration::of(w, 4);
}

// The name goes to SCOPED_TRACE; declare builds a fresh Declaration for each case; expected is the
// code buildError must return.
struct ErrorCase {
  const char* name;
  std::function<Declaration()> declare;
  int expected;
};

// Each pair of cases puts the largest accepted value next to the smallest refused one: record
// length 15000, 240 keys, memo size 64000. A blob of 64001 is refused like a memo of that size.
TEST(BuildTableDef, DeclarationChecks) {
  const std::vector<ErrorCase> cases = {
      {"record length 15000", [] { return simple(15000); }, kOk},
      {"record length 15001", [] { return simple(15001); }, kErrInvalidRecordDeclaration},
      {"240 keys",
       [] {
         Declaration d = simple();
         for (int i = 0; i < 240; ++i) d.key({1});
         return d;
       },
       kOk},
      {"241 keys",
       [] {
         Declaration d = simple();
         for (int i = 0; i < 241; ++i) d.key({1});
         return d;
       },
       kErrInvalidRecordDeclaration},
      {"memo of 64000", [] { return std::move(simple().memo(64000)); }, kOk},
      {"memo of 64001", [] { return std::move(simple().memo(64001)); },
       kErrInvalidRecordDeclaration},
      {"blob of 64001", [] { return std::move(simple().memo(64001, fileaccess::kMemoBlob)); },
       kErrInvalidRecordDeclaration},
      {"record not a GROUP",
       [] {
         // The outermost field must be a GROUP; a lone LONG is refused.
         return Declaration(std::vector<std::uint8_t>{fileaccess::kTypeLong, 0}, 4);
       },
       kErrInvalidFieldType},
      {"record stream undecodable",
       [] {
         return Declaration(std::vector<std::uint8_t>{fileaccess::kTypeGroup, 0, 4, 0, 0, 0, 9, 0,
                                                      0, 0, 14, 0, 0, 0},
                            4);
       },
       kErrInvalidFieldType},
      {"100 nested groups", [] { return nested(100); }, kOk},
      {"101 nested groups", [] { return nested(101); }, kErrInvalidFieldType},
      {"component 0", [] { return std::move(simple().key({0})); }, kErrInvalidFieldType},
      {"component beyond the fields", [] { return std::move(simple().key({3})); },
       kErrInvalidFieldType},
      {"descending component beyond the fields",
       [] {
         // A negative component means that field in descending order, and its field number is
         // checked against the field count just as a positive one is.
         return std::move(simple().key({1, -3}));
       },
       kErrInvalidFieldType},
      {"component INT32_MIN", [] { return std::move(simple().key({INT32_MIN})); },
       kErrInvalidFieldType},
      {"component on a dimensioned field",
       [] {
         FieldDescWriter w;
         w.group("").longField("T:A", dims({3})).endGroup();
         // Three LONGs of 4 bytes make the record 12 bytes.
         Declaration d = Declaration::of(w, 12);
         d.key({1});
         return d;
       },
       kErrInvalidFieldType},
      {"component on a dimension of 1",
       [] {
         FieldDescWriter w;
         w.group("").longField("T:A", dims({1})).endGroup();
         Declaration d = Declaration::of(w, 4);
         d.key({1});
         return d;
       },
       kOk},
      {"PDECIMAL outside an overlay",
       [] {
         // PDECIMAL and BFLOAT4 are accepted only when they lie over other bytes, either directly
         // or inside an overlaying group, as the next two cases show.
         FieldDescWriter w;
         w.group("").pdecimal("T:P", 4, 2).endGroup();
         return Declaration::of(w, 4);
       },
       kErrUnsupportedDataType},
      {"BFLOAT4 outside an overlay",
       [] {
         FieldDescWriter w;
         w.group("").fixed(fileaccess::kTypeBfloat4, "T:F").endGroup();
         return Declaration::of(w, 4);
       },
       kErrUnsupportedDataType},
      {"PDECIMAL over another field",
       [] {
         FieldDescWriter w;
         // over(-4) puts T:P back on T:A's bytes at offset 0.
         w.group("").longField("T:A").pdecimal("T:P", 4, 2, over(-4)).endGroup();
         return Declaration::of(w, 4);
       },
       kOk},
      {"PDECIMAL inside an overlaying group",
       [] {
         FieldDescWriter w;
         w.group("").longField("T:A").longField("T:B");
         // T:G starts 8 bytes back, over T:A and T:B, and its members take its overlay, so T:P is
         // allowed there.
         w.group("T:G", over(-8)).longField("T:C").pdecimal("T:P", 4, 2).endGroup();
         w.endGroup();
         return Declaration::of(w, 8);
       },
       kOk},
      // Key value 7522 bytes: an entry of 7531 bytes, whose key part fits an
      // index page beside another separator of its size.
      {"key entry of 7531 bytes",
       [] {
         FieldDescWriter w;
         w.group("").string("T:A", 7521).string("T:B", 1).endGroup();
         Declaration d = Declaration::of(w, 7522);
         // Components 1 and 2 give a value of 7521 + 1 = 7522 bytes.
         d.key({1, 2});
         return d;
       },
       kOk},
      {"key entry of 7532 bytes",
       [] {
         FieldDescWriter w;
         w.group("").string("T:A", 7521).string("T:B", 1).endGroup();
         Declaration d = Declaration::of(w, 7522);
         // Repeating component 2 gives 7523 value bytes and a 7532-byte entry, one past the limit.
         d.key({1, 2, 2});
         return d;
       },
       kErrInvalidKeyLength},
      {"DUP key entry of 7532 bytes",
       [] {
         FieldDescWriter w;
         w.group("").string("T:A", 7521).string("T:B", 1).endGroup();
         Declaration d = Declaration::of(w, 7522);
         // The DUP flag does not raise the entry limit.
         d.key({1, 2, 2}, fileaccess::kKeyDup);
         return d;
       },
       kErrInvalidKeyLength},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Declaration d = c.declare();
    EXPECT_EQ(d.buildError(), c.expected);
  }
}

TEST(BuildTableDef, FailedBuildLeavesNoLinks) {
  Declaration d = simple();
  d.key({1}).memo(100).key({5});
  std::unique_ptr<QbxTableDef> def;
  // Key {5} names a field that does not exist, so the build fails after it has already passed the
  // earlier key and the memo.
  EXPECT_EQ(buildTableDef(d.block(), def), kErrInvalidFieldType);
  EXPECT_FALSE(def);
  // No key or memo entry of the declaration may point into a definition that was never returned.
  for (auto& k : d.keys()) EXPECT_EQ(k.driverKey, nullptr);
  for (auto& m : d.memos()) {
    EXPECT_EQ(m.driverMemo, nullptr);
    EXPECT_EQ(m.memoBuffer, nullptr);
  }
}

TEST(BuildTableDef, KeyCountWithoutKeyTableMeansNoKeys) {
  Declaration d = simple();
  fileaccess::FileBlock& block = d.block();
  // With no table to read the keys from, the count of 5 is ignored and the build succeeds.
  block.keyCount = 5;
  block.keyTable = nullptr;
  std::unique_ptr<QbxTableDef> def;
  ASSERT_EQ(buildTableDef(block, def), kOk);
  EXPECT_TRUE(def->keys.empty());
}

TEST(BuildTableDef, CopiesTheDeclaration) {
  FieldDescWriter w;
  FieldOptions named;
  named.nameAttribute = "Title";
  FieldOptions pictured;
  pictured.picture = "@s20";
  w.group("")
      .string("T:TITLE", 20, named)
      .decimal("T:VALUE", 4, 2)
      .cstring("T:NOTE", 10, pictured)
      .group("T:WHEN")
      .longField("T:DATE")
      .longField("T:TIME")
      .endGroup()
      .endGroup();
  Declaration d = Declaration::of(w, 42);
  d.key({1, -2}, fileaccess::kKeyDup | fileaccess::kKeyNocase | fileaccess::kKeyPrimary,
        "T:TITLEKEY", "TitleKey");
  d.key({}, fileaccess::kKeyIndex, "T:DYN");
  d.key({3}, fileaccess::kKeyIndex | fileaccess::kKeyOpt, "T:NOTEIDX");
  d.memo(300, fileaccess::kMemoBinary, "T:NOTES");
  fileaccess::FileBlock& block = d.block();
  // The name is given padded with blanks to its length of 10.
  block.name = "CAT.QBX   ";
  block.nameLength = 10;
  block.attributes = fileaccess::kAttrCreate | fileaccess::kAttrOem;
  std::unique_ptr<QbxTableDef> def;
  ASSERT_EQ(buildTableDef(block, def), kOk);

  // Trailing blanks are dropped from the name.
  EXPECT_EQ(def->name, "CAT.QBX");
  EXPECT_FALSE(def->owner.has_value());
  // The block's kAttr flags come out as the matching kTable flags.
  EXPECT_EQ(def->attributes, kTableCreate | kTableOem);
  EXPECT_EQ(def->recordLength, 42u);
  // The definition uses the declaration's own record storage.
  EXPECT_EQ(def->recordBuffer, d.record().data());

  ASSERT_EQ(def->fields.size(), 6u);
  const QbxFieldDef& title = def->fields[0];
  EXPECT_EQ(title.type, fileaccess::kTypeString);
  // A name attribute replaces the name, and the label keeps the declared text.
  EXPECT_EQ(title.name, "Title");
  EXPECT_EQ(title.label, "T:TITLE");
  EXPECT_EQ(title.elementLength, 20u);
  EXPECT_FALSE(title.picture.has_value());
  const QbxFieldDef& value = def->fields[1];
  // T:TITLE takes bytes 0 to 19, so T:VALUE starts at 20.
  EXPECT_EQ(value.offset, 20u);
  EXPECT_EQ(value.name, "T:VALUE");
  EXPECT_EQ(value.elementSize, 4u);
  EXPECT_EQ(value.places, 2u);
  EXPECT_EQ(def->fields[2].picture, "@s20");
  const QbxFieldDef& when = def->fields[3];
  EXPECT_EQ(when.type, fileaccess::kTypeGroup);
  EXPECT_EQ(when.memberCount, 2u);
  EXPECT_EQ(when.totalSize, 8u);
  // From T:VALUE at 20: T:NOTE at 24, T:WHEN and T:DATE at 34, T:TIME at 38.
  EXPECT_EQ(def->fields[5].offset, 38u);
  EXPECT_EQ(def->fields[5].fieldNumber, 5u);

  ASSERT_EQ(def->keys.size(), 3u);
  const QbxKeyDef& k0 = def->keys[0];
  EXPECT_EQ(k0.flags, kKeyDup | kKeyNoCase | kKeyPrimary);
  EXPECT_EQ(k0.externalName, "TitleKey");
  EXPECT_EQ(k0.label, "T:TITLEKEY");
  ASSERT_EQ(k0.components.size(), 2u);
  // Components are declared as field numbers starting at 1 and stored as field indexes starting at
  // 0, with the sign turned into the descending flag.
  EXPECT_EQ(k0.components[0].field, 0u);
  EXPECT_FALSE(k0.components[0].descending);
  EXPECT_EQ(k0.components[1].field, 1u);
  EXPECT_TRUE(k0.components[1].descending);
  // 20 bytes of T:TITLE plus 4 of T:VALUE.
  EXPECT_EQ(k0.valueLength, 24u);
  // An INDEX declared with no components is marked dynamic.
  EXPECT_EQ(def->keys[1].flags, kKeyIndex | kKeyDynamic);
  EXPECT_EQ(def->keys[2].flags, kKeyIndex | kKeyOpt);
  EXPECT_EQ(def->keys[2].keyNumber, 2);
  for (std::size_t i = 0; i < 3; ++i) {
    // Each key entry and its built key point at each other.
    EXPECT_EQ(d.keys()[i].driverKey, &def->keys[i]);
    EXPECT_EQ(def->keys[i].desc, &d.keys()[i]);
  }

  ASSERT_EQ(def->memos.size(), 1u);
  const QbxMemoDef& memo = def->memos[0];
  EXPECT_EQ(memo.size, 300u);
  EXPECT_EQ(memo.flags, kMemoBinary);
  ASSERT_EQ(d.memos()[0].memoBuffer, memo.buffer.get());
  // The memo buffer starts as 300 blanks.
  EXPECT_EQ(std::string(memo.buffer.get(), 300), std::string(300, ' '));

  // Freeing the definition clears the declaration's links.
  def.reset();
  EXPECT_EQ(d.keys()[0].driverKey, nullptr);
  EXPECT_EQ(d.memos()[0].memoBuffer, nullptr);
  EXPECT_EQ(d.memos()[0].driverMemo, nullptr);
}

// Overlay flags and overlaid fields for a layout with OVER fields and groups.
TEST(BuildTableDef, OverlayRules) {
  // The trailing comments give each field's number and expected offset.
  FieldDescWriter w;
  w.group("")
      .longField("T:A")                 // 1  offset 0
      .longField("T:B")                 // 2  offset 4
      .longField("T:AOVER", over(-8))   // 3  offset 0, OVER A
      .string("T:C", 4, over(4))        // 4  offset 8
      .group("T:G")                     // 5  offset 12
      .longField("T:G1")                // 6  offset 12: starts at its group's offset
      .longField("T:G2")                // 7  offset 16
      .endGroup()
      .group("T:GOVER", over(-8))       // 8  offset 12, OVER G
      .shortField("T:H1")               // 9  offset 12 inherits the overlay
      .shortField("T:H2")               // 10 offset 14 inherits the overlay
      .endGroup()
      .longField("T:D", over(8))        // 11 offset 24
      .endGroup();
  Declaration d = Declaration::of(w, 28);
  auto def = d.build();
  ASSERT_TRUE(def);
  ASSERT_EQ(def->fields.size(), 11u);
  struct Expect {
    std::uint32_t offset, overlay, overlaid;
  };
  // Each entry gives offset, overlay mark and overlaid field number. T:AOVER lies over field 1 and
  // T:GOVER over group 5. The members of T:GOVER carry the overlay mark but name no overlaid
  // field.
  const std::vector<Expect> expected = {{0, 0, 0},  {4, 0, 0},  {0, 1, 1},  {8, 0, 0},
                                        {12, 0, 0}, {12, 0, 0}, {16, 0, 0}, {12, 1, 5},
                                        {12, 1, 0}, {14, 1, 0}, {24, 0, 0}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("field " + std::to_string(i + 1));
    EXPECT_EQ(def->fields[i].offset, expected[i].offset);
    EXPECT_EQ(def->fields[i].overlay, expected[i].overlay);
    EXPECT_EQ(def->fields[i].overlaidField, expected[i].overlaid);
  }
}

TEST(BuildTableDef, NoRecordLayoutGivesAnEmptyFieldList) {
  // An empty field stream gives no fields, yet the memos are still built.
  Declaration d(std::vector<std::uint8_t>{}, 0);
  d.memo(10);
  auto def = d.build();
  ASSERT_TRUE(def);
  EXPECT_TRUE(def->fields.empty());
  EXPECT_EQ(def->memos.size(), 1u);
}

}  // namespace
}  // namespace qbx::records
