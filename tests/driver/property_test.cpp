// Properties through the driver entry: the file, field, memo and key values
// a program reads by number, with indexes beyond every list; the settings
// (FULLBUILD, buildLater and its interval, texts marked as set by property,
// logging, the trace log, memo values, field names) and how they survive on
// a closed file; the key properties and QUERY_KEY.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fileaccess/error_state.h"
#include "fileaccess/string_stack.h"
#include "platform/paths.h"
#include "qbx/driver/file_state.h"
#include "qbx/driver/qbx_file.h"
#include "rich_file.h"
#include "support/temp_dir.h"

namespace qbx::driver {
namespace {

using enum fileaccess::DriverOp;
using fileaccess::ERRORCODE;
using testing::kNotesSize;
using testing::kRemarkSize;
using testing::RichFile;

std::string identity(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

const QbxFile& stateOf(RichFile& file) {
  return *static_cast<const QbxFile*>(file.block().driverState);
}

class PropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fileaccess::clearError();
    fileaccess::stringStack().clear();
  }
  support::TempDir temp_;
};

struct ReadCase {
  const char* property;
  std::int32_t index;
  std::string expected;
};

// Everything a declaration answers, on a closed file and again once it is
// open (an open file reads its definition from the file).
TEST_F(PropertyTest, ReadsTheDeclarationByNumberAndIndex) {
  const std::vector<ReadCase> cases = {
      // The file.
      {"29453", 0, "QUILLBOX"},
      {"29454", 0, "1"},
      {"29444", 0, ""},
      {"29445", 0, ""},
      {"29508", 0, ""},
      {"29447", 0, "0"},
      {"29455", 0, "3"},
      {"29456", 0, "2"},
      {"29457", 0, "2"},
      {"29458", 0, "7"},
      {"29459", 0, ""},
      {"29464", 0, ""},
      {"29465", 0, ""},
      {"31893", 0, ""},
      {"31942", 0, "1"},
      {"29463", 0, ""},
      {"29446", 0, ""},
      {"29232", 0, ""},
      {"29232", 5, ""},
      // Fields.
      {"29458", 1, "1"},
      {"29458", 2, "2"},
      {"29462", 1, "Title"},
      {"29462", 3, ""},
      {"29463", 3, "R:AMOUNT"},
      {"29474", 3, "2"},
      {"29474", 1, ""},
      {"29475", 7, "3"},
      {"29475", 1, "0"},
      {"29476", 6, "5"},
      {"29476", 5, "0"},
      {"31745", 1, "STRING"},
      {"31745", 2, "GROUP"},
      {"31745", 3, "DECIMAL"},
      {"31745", 6, "ULONG"},
      {"31929", 7, "12"},
      {"31929", 2, "7"},
      // Memos that are not blobs: -1 R:NOTES, -2 R:REMARK.
      {"29462", -1, "Notes"},
      {"29463", -1, "R:NOTES"},
      {"29463", -2, "R:REMARK"},
      {"29473", -1, ""},
      {"29473", -2, "1"},
      {"31929", -1, std::to_string(kNotesSize)},
      {"31929", -2, std::to_string(kRemarkSize)},
      // Indexes beyond the lists, and the text of the number.
      {"31745", 8, ""},
      {"31745", INT_MAX, ""},
      {"29463", -3, ""},
      {"29463", INT_MIN, ""},
      {"31851", 4, ""},
      {"31745", 0, ""},
      {"31745abc", 1, "STRING"},
      {"99999", 0, ""},
      {"", 0, ""},
  };
  RichFile file;
  file.setName(temp_.file("RICH"));
  for (const ReadCase& c : cases) {
    EXPECT_EQ(file.getProperty(c.property, c.index), c.expected)
        << "closed: " << c.property << " index " << c.index;
    EXPECT_EQ(ERRORCODE(), 0);
  }
  ASSERT_EQ(file.createAndOpen(temp_.file("RICH")), 0);
  for (const ReadCase& c : cases) {
    EXPECT_EQ(file.getProperty(c.property, c.index), c.expected)
        << "open: " << c.property << " index " << c.index;
  }
  EXPECT_EQ(file.getProperty("31851", 2), identity(file.countKey()));
  EXPECT_EQ(file.getProperty("29440"), "0");
}

TEST_F(PropertyTest, AttributesAndTextsOfTheDeclaration) {
  RichFile file(fileaccess::kAttrCreate | fileaccess::kAttrOem | fileaccess::kAttrReclaim |
                fileaccess::kAttrThread | fileaccess::kAttrEncrypt);
  file.setOwner("secret owner");
  file.setName(temp_.file("ATTR"));
  EXPECT_EQ(file.getProperty("29459"), "1");
  EXPECT_EQ(file.getProperty("29464"), "1");
  EXPECT_EQ(file.getProperty("29465"), "1");
  EXPECT_EQ(file.getProperty("31893"), "1");
  EXPECT_EQ(file.getProperty("29461"), "secret owner");
  EXPECT_EQ(file.getProperty("29462"), temp_.file("ATTR"));
  EXPECT_EQ(file.getProperty("29460"), "");
}

// The settings that read back, and those that refuse.
TEST_F(PropertyTest, SettingsReadBackOrRefuse) {
  struct SetCase {
    const char* property;
    std::int32_t index;
    std::string value;
    int error;
    std::string readBack;  // the property read afterwards with the same index
  };
  const std::vector<SetCase> cases = {
      {"29232", 0, "0", 0, "1"},  // a non-empty value switches FULLBUILD on
      {"29232", 3, "", 0, ""},    // any index; empty switches it off
      {"29232", -9, "x", 0, "1"},
      {"29441", 0, "7", 0, "7"},
      {"29441", 0, "-1", 0, ""},
      {"29441", 0, "0", 0, "0"},
      {"29460", 0, "OPT/ONE", 0, "OPT/ONE"},
      {"29461", 0, "new owner", 0, "new owner"},
      {"29462", 4, "Currency", 0, "Currency"},
      {"29462", 8, "Nothing", 0, ""},  // beyond the fields: nothing changes
      {"29462", -1, "Renamed", 0, "Notes"},
      {"29481", 0, "1", 0, "1"},
      {"29481", 0, "0", 0, ""},
      {"29510", 0, "", 0, ""},
      {"29510", 0, "remote", 80, ""},
      {"29510", 6, "remote", 80, ""},
      {"29453", 0, "OTHER", 0, "QUILLBOX"},
      {"31745", 1, "LONG", 0, "STRING"},
      {"31744", -1, "note text", 0, "note text" + std::string(kNotesSize - 9, ' ')},
      {"31935", -2, std::string(kRemarkSize + 5, 'r'), 0, std::string(kRemarkSize, 'r')},
      {"31744", -3, "nowhere", 0, ""},
      {"55555", 0, "x", 0, ""},
  };
  RichFile file;
  ASSERT_EQ(file.createAndOpen(temp_.file("SET")), 0);
  for (const SetCase& c : cases) {
    EXPECT_EQ(file.setProperty(c.property, c.value, c.index), c.error)
        << c.property << " index " << c.index << " = " << c.value;
    EXPECT_EQ(file.getProperty(c.property, c.index), c.readBack)
        << c.property << " index " << c.index << " = " << c.value;
  }
  // A memo value set by property is the program's memo buffer.
  EXPECT_EQ(file.memoBuffer(0), "note text" + std::string(kNotesSize - 9, ' '));
}

TEST_F(PropertyTest, LoggingNeedsAnOpenFile) {
  RichFile file;
  file.setName(temp_.file("LOG"));
  EXPECT_EQ(file.setProperty("29441", "3"), 37);
  EXPECT_EQ(file.getProperty("29441"), "");
  ASSERT_EQ(file.createAndOpen(temp_.file("LOG")), 0);
  EXPECT_EQ(file.setProperty("29441", "3"), 0);
  EXPECT_EQ(file.getProperty("29441"), "3");
  // The logging ends with the file.
  file.call(kClose);
  ASSERT_EQ(ERRORCODE(), 0);
  file.call(kOpen, testing::kRichReadWrite);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(file.getProperty("29441"), "");
}

// 29446 switches buildLater over for every non-zero value and sets the
// build event interval from the value.
TEST_F(PropertyTest, BuildLaterSwitchesOverAndSetsTheInterval) {
  RichFile file;
  ASSERT_EQ(file.createAndOpen(temp_.file("LATER")), 0);
  const auto buildLater = [&] { return (stateOf(file).state & flag::buildLater) != 0; };
  EXPECT_EQ(file.setProperty("29446", "50"), 0);
  EXPECT_TRUE(buildLater());
  EXPECT_EQ(stateOf(file).buildInterval, 51);
  EXPECT_EQ(file.setProperty("29446", "50"), 0);
  EXPECT_FALSE(buildLater());

  struct IntervalCase {
    const char* value;
    std::uint16_t interval;
  };
  for (const IntervalCase& c :
       {IntervalCase{"1", 100}, IntervalCase{"100", 1}, IntervalCase{"101", 1},
        IntervalCase{"-5", 100}, IntervalCase{"99999999999", 1}, IntervalCase{"  7x", 94}}) {
    const bool before = buildLater();
    EXPECT_EQ(file.setProperty("29446", c.value), 0);
    EXPECT_NE(buildLater(), before) << c.value;
    EXPECT_EQ(stateOf(file).buildInterval, c.interval) << c.value;
  }
  const std::uint16_t interval = stateOf(file).buildInterval;
  for (const char* zero : {"0", "", "abc"}) {
    EXPECT_EQ(file.setProperty("29446", zero), 0);
    EXPECT_FALSE(buildLater()) << zero;
    EXPECT_EQ(stateOf(file).buildInterval, interval) << zero;
  }
}

// Values set on a closed file keep its state until OPEN; texts set by
// property are no longer taken from the FileBlock.
TEST_F(PropertyTest, ClosedFileKeepsWhatWasSet) {
  RichFile file;
  file.setName(temp_.file("FIRST"));
  EXPECT_EQ(file.getProperty("29461"), "");
  // A read alone leaves no state behind: NAME builds it again.
  file.call(kName);
  EXPECT_EQ(RichFile::popText().substr(0, temp_.file("FIRST").size()), temp_.file("FIRST"));
  ASSERT_EQ(file.setProperty("29462", temp_.file("BYPROPERTY")), 0);
  ASSERT_EQ(file.setProperty("29461", "my owner"), 0);
  ASSERT_EQ(file.setProperty("29232", "on"), 0);
  EXPECT_NE(stateOf(file).state & flag::propertiesSet, 0u);
  EXPECT_EQ(stateOf(file).setByProperty, kNameSetByProperty | kOwnerSetByProperty);

  // The program's name variable now names another file; CREATE and OPEN
  // use the name set by property.
  file.setName(temp_.file("SECOND"));
  file.call(kCreate);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_TRUE(platform::exists(temp_.file("BYPROPERTY") + ".QBX"));
  EXPECT_FALSE(platform::exists(temp_.file("SECOND") + ".QBX"));
  // CREATE discarded the state: the declaration's texts are back.
  EXPECT_EQ(file.getProperty("29461"), "");
  EXPECT_EQ(file.getProperty("29232"), "");
}

TEST_F(PropertyTest, TraceLogSwitchedAndWrittenByProperty) {
  const std::string log = temp_.file("trace.log");
  RichFile file;
  ASSERT_EQ(file.createAndOpen(temp_.file("TRACED")), 0);
  EXPECT_EQ(file.getProperty("29443"), "");
  EXPECT_EQ(file.setProperty("29442", "not written"), 0);
  EXPECT_EQ(file.setProperty("29443", log), 0);
  EXPECT_EQ(file.getProperty("29443"), log);
  EXPECT_EQ(file.setProperty("29442", "a line of our own"), 0);
  EXPECT_EQ(file.setProperty("29443", ""), 0);
  EXPECT_EQ(file.getProperty("29443"), "");
  EXPECT_EQ(file.setProperty("29442", "after the end"), 0);

  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("a line of our own\r\n"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("not written"), std::string::npos);
  EXPECT_EQ(text.str().find("after the end"), std::string::npos);
}

TEST_F(PropertyTest, KeyPropertiesAndComponents) {
  RichFile file;
  file.setName(temp_.file("KEYS"));
  struct KeyCase {
    fileaccess::KeyDesc* key;
    const char* property;
    std::int32_t component;
    std::string expected;
  };
  const std::vector<KeyCase> cases = {
      {file.titleKey(), "29462", 0, "TitleKey"},   {file.countKey(), "29462", 0, ""},
      {file.countKey(), "29463", 0, "R:COUNTKEY"}, {file.titleKey(), "29466", 0, "1"},
      {file.countKey(), "29466", 0, "2"},          {file.anyIndex(), "29466", 0, "0"},
      {file.titleKey(), "29467", 0, ""},           {file.countKey(), "29467", 0, "1"},
      {file.anyIndex(), "29467", 0, "1"},          {file.countKey(), "29468", 0, "1"},
      {file.titleKey(), "29468", 0, ""},           {file.titleKey(), "29469", 0, "1"},
      {file.titleKey(), "29470", 0, "1"},          {file.countKey(), "29470", 0, ""},
      {file.countKey(), "29471", 1, "5"},          {file.countKey(), "29471", 2, "1"},
      {file.countKey(), "29472", 1, ""},           {file.countKey(), "29472", 2, "1"},
      {file.countKey(), "29471", 0, ""},           {file.countKey(), "29471", 3, ""},
      {file.countKey(), "29472", -1, ""},          {file.anyIndex(), "29471", 1, ""},
      {file.titleKey(), "31745", 0, "KEY"},        {file.anyIndex(), "31745", 0, "INDEX"},
      {file.titleKey(), "29455", 0, ""},           {nullptr, "29463", 0, ""},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const KeyCase& c : cases) {
      EXPECT_EQ(file.keyProperty(c.key, c.property, c.component), c.expected)
          << (pass == 0 ? "closed: " : "open: ") << c.property << " component " << c.component;
      // A missing key is no key of this file.
      EXPECT_EQ(ERRORCODE(), c.key == nullptr ? 38 : 0);
    }
    if (pass == 0) {
      ASSERT_EQ(file.createAndOpen(temp_.file("KEYS")), 0);
    }
  }
  // SETPROPERTYkey takes anything and changes nothing.
  fileaccess::stringStack().push("29462");
  fileaccess::stringStack().push("Other");
  file.call(kSetPropertyKey, file.titleKey());
  EXPECT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(file.keyProperty(file.titleKey(), "29462"), "TitleKey");
}

// 29440 and QUERY_KEY name the key of the last keyed SET or RESET.
TEST_F(PropertyTest, CurrentKeyFollowsTheLastKeyedSet) {
  RichFile file;
  ASSERT_EQ(file.createAndOpen(temp_.file("CURRENT")), 0);
  EXPECT_EQ(file.call(kQueryKey), 0);
  file.call(kSetKey, file.countKey());
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(file.call(kQueryKey), 2);
  EXPECT_EQ(file.getProperty("29440"), identity(file.countKey()));
  file.call(kSetKey, file.titleKey());
  EXPECT_EQ(file.call(kQueryKey), 1);
  EXPECT_EQ(file.getProperty("29440"), identity(file.titleKey()));
  file.call(kSetFile);
  EXPECT_EQ(file.call(kQueryKey), 0);
  EXPECT_EQ(file.getProperty("29440"), "0");
  // QUERY_KEY needs an open file.
  file.call(kClose);
  EXPECT_EQ(file.call(kQueryKey), 0);
  EXPECT_EQ(ERRORCODE(), 37);
}

}  // namespace
}  // namespace qbx::driver
