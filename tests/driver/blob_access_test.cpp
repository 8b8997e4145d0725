// Blob access through the driver entry: BLOB_TAKE, BLOB_YIELD and BLOB_SIZE
// over a record's blobs, stored in the file and read back after CLOSE and
// OPEN; the position arithmetic at the ends of a blob and of the largest
// blob; the blob properties (read by BLOB_SET_PROP, set by BLOB_GET_PROP)
// with movable memory handles, known and unknown.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "fileaccess/error_state.h"
#include "fileaccess/string_stack.h"
#include "platform/global_memory.h"
#include "rich_file.h"
#include "support/temp_dir.h"

namespace qbx::driver {
namespace {

using enum fileaccess::DriverOp;
using fileaccess::ERRORCODE;
using testing::kDataBlob;
using testing::kImageBlob;
using testing::kRichReadWrite;
using testing::RichFile;

// The largest blob: 65536 chunks of 256 bytes less the 4-byte length.
constexpr std::int32_t kLargestBlob = 65536 * 256 - 4;

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) % 251);
  return s;
}

class BlobAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fileaccess::clearError();
    fileaccess::stringStack().clear();
  }
  void TearDown() override { EXPECT_TRUE(fileaccess::stringStack().empty()); }

  // An open file with one record, its blobs empty.
  void openWithRecord(RichFile& file, const std::string& name) {
    ASSERT_EQ(file.createAndOpen(temp_.file(name)), 0);
    file.setTitle("first");
    file.call(kAdd);
    ASSERT_EQ(ERRORCODE(), 0);
  }
  support::TempDir temp_;
};

TEST_F(BlobAccessTest, BlobsRoundTripThroughTheFile) {
  const std::string image = pattern(70000);
  {
    RichFile file;
    openWithRecord(file, "ROUND");
    ASSERT_EQ(file.blobTake(kImageBlob, 0, static_cast<std::int32_t>(image.size()) - 1, image), 0);
    ASSERT_EQ(file.blobTake(kDataBlob, 0, 2, "abc"), 0);
    EXPECT_EQ(file.readBlobProperty(kImageBlob, "31899"), "1");
    file.call(kPut);
    ASSERT_EQ(ERRORCODE(), 0);
    // The record operation stored the blobs and cleared their changed flags.
    EXPECT_EQ(file.readBlobProperty(kImageBlob, "31899"), "0");
    file.setTitle("second");
    ASSERT_EQ(file.setBlobProperty(kDataBlob, "31929", "0"), 0);
    ASSERT_EQ(file.blobTake(kDataBlob, 0, 0, "z"), 0);
    file.call(kAdd);
    ASSERT_EQ(ERRORCODE(), 0);
  }
  RichFile file;
  file.setName(temp_.file("ROUND"));
  file.call(kOpen, kRichReadWrite);
  ASSERT_EQ(ERRORCODE(), 0);
  file.call(kSetFile);
  file.call(kNext);
  ASSERT_EQ(ERRORCODE(), 0);
  ASSERT_EQ(file.title(), "first");
  EXPECT_EQ(file.blobSize(kImageBlob), static_cast<std::int32_t>(image.size()));
  EXPECT_EQ(file.blobYield(kImageBlob, 0, static_cast<std::int32_t>(image.size()) - 1), image);
  EXPECT_EQ(file.blobYield(kDataBlob, 0, 100), "abc");
  // Yielding counts as a change.
  EXPECT_EQ(file.readBlobProperty(kImageBlob, "31899"), "1");
  file.call(kNext);
  ASSERT_EQ(ERRORCODE(), 0);
  EXPECT_EQ(file.title(), "second");
  EXPECT_EQ(file.readBlobProperty(kImageBlob, "31899"), "0");
  // The second record's data blob is its own; its image blob, left as the
  // first record had it when it was added, was stored with it.
  EXPECT_EQ(file.blobYield(kDataBlob, 0, 100), "z");
  EXPECT_EQ(file.blobSize(kImageBlob), static_cast<std::int32_t>(image.size()));
}

TEST_F(BlobAccessTest, PositionsAtTheEndsOfABlob) {
  RichFile file;
  openWithRecord(file, "ENDS");
  // Taking beyond the end enlarges the blob; the gap reads as zero bytes.
  ASSERT_EQ(file.blobTake(kDataBlob, 5, 7, "abc"), 0);
  EXPECT_EQ(file.blobSize(kDataBlob), 8);
  EXPECT_EQ(file.blobYield(kDataBlob, 0, 7), std::string(5, '\0') + "abc");
  // A shorter value is padded with spaces, a longer one cut.
  ASSERT_EQ(file.blobTake(kDataBlob, 0, 3, "xy"), 0);
  ASSERT_EQ(file.blobTake(kDataBlob, 4, 5, "LONGER"), 0);
  EXPECT_EQ(file.blobYield(kDataBlob, 0, 7), "xy  LObc");

  struct YieldCase {
    std::int32_t first;
    std::int32_t last;
    std::string expected;
  };
  for (const YieldCase& c :
       {YieldCase{0, 0, "x"}, YieldCase{6, 100, "bc"}, YieldCase{7, 7, "c"}, YieldCase{8, 9, ""},
        YieldCase{INT_MAX, INT_MAX, ""}, YieldCase{3, 2, ""}, YieldCase{-1, 3, ""},
        YieldCase{0, INT_MAX, "xy  LObc"}, YieldCase{INT_MIN, INT_MAX, ""}}) {
    EXPECT_EQ(file.blobYield(kDataBlob, c.first, c.last), c.expected) << c.first << ".." << c.last;
    EXPECT_EQ(ERRORCODE(), 0);
  }
  // last before first stores nothing, but a first beyond the end still
  // enlarges the blob to it.
  ASSERT_EQ(file.blobTake(kDataBlob, 2, 1, "qq"), 0);
  EXPECT_EQ(file.blobYield(kDataBlob, 0, 7), "xy  LObc");
  ASSERT_EQ(file.blobTake(kDataBlob, 10, 0, "qq"), 0);
  EXPECT_EQ(file.blobSize(kDataBlob), 10);
  // A memo that is not a blob has no bytes here, and its buffer stays.
  EXPECT_EQ(file.blobYield(1, 0, 10), "");
  EXPECT_EQ(file.blobTake(1, 0, 3, "memo"), 0);
  EXPECT_EQ(file.blobSize(1), 0);
  EXPECT_EQ(file.memoBuffer(0), std::string(testing::kNotesSize, ' '));
  // Blob numbers beyond the memo list, and the low 16 bits only.
  EXPECT_EQ(file.blobYield(5, 0, 3), "");
  EXPECT_EQ(file.blobYield(0, 0, 3), "");
  EXPECT_EQ(file.blobYield(0x10000 + kDataBlob, 0, 1), "xy");
}

// A blob that would grow beyond the largest blob is refused with 8 before
// anything changes, however large the positions.
TEST_F(BlobAccessTest, TakeBeyondTheLargestBlobChangesNothing) {
  RichFile file;
  openWithRecord(file, "LARGE");
  ASSERT_EQ(file.blobTake(kDataBlob, 0, 3, "keep"), 0);
  file.call(kPut);
  ASSERT_EQ(ERRORCODE(), 0);
  struct Case {
    std::int32_t first;
    std::int32_t last;
  };
  for (const Case& c : {Case{kLargestBlob, kLargestBlob}, Case{0, kLargestBlob},
                        Case{INT_MAX, INT_MAX}, Case{1, INT_MAX}, Case{INT_MAX, INT_MAX - 1}}) {
    fileaccess::clearError();
    EXPECT_EQ(file.blobTake(kDataBlob, c.first, c.last, "x"), 8) << c.first << ".." << c.last;
    EXPECT_EQ(file.readBlobProperty(kDataBlob, "31899"), "0");
    EXPECT_EQ(file.blobSize(kDataBlob), 4);
    EXPECT_EQ(file.blobYield(kDataBlob, 0, 3), "keep");
    file.call(kPut);  // clears the changed flag that the yield set
  }
  fileaccess::clearError();
  // The largest blob itself is taken.
  ASSERT_EQ(file.blobTake(kDataBlob, kLargestBlob - 1, kLargestBlob - 1, "!"), 0);
  EXPECT_EQ(file.blobSize(kDataBlob), kLargestBlob);
  EXPECT_EQ(file.blobYield(kDataBlob, kLargestBlob - 2, kLargestBlob + 5), std::string("\0!", 2));
  EXPECT_EQ(file.setBlobProperty(kDataBlob, "31929", std::to_string(kLargestBlob + 1)), 8);
  EXPECT_EQ(file.blobSize(kDataBlob), kLargestBlob);
}

TEST_F(BlobAccessTest, BlobPropertiesReadAndSet) {
  RichFile file;
  openWithRecord(file, "PROPS");
  struct ReadCase {
    std::int32_t blob;
    const char* property;
    std::string expected;
  };
  for (const ReadCase& c : {
           ReadCase{1, "29462", "Notes"},
           ReadCase{kImageBlob, "29462", ""},
           ReadCase{kImageBlob, "29463", "R:IMAGE"},
           ReadCase{kImageBlob, "29473", "1"},
           ReadCase{kDataBlob, "29473", ""},
           ReadCase{1, "31929", std::to_string(testing::kNotesSize)},
           ReadCase{kImageBlob, "31929", "0"},
           ReadCase{kImageBlob, "31894", "0"},
           ReadCase{kImageBlob, "31899", "0"},
           ReadCase{kImageBlob, "12345", "0"},
           ReadCase{kImageBlob, "31745", "0"},
           ReadCase{5, "29463", ""},
           ReadCase{0, "29463", ""},
       }) {
    EXPECT_EQ(file.readBlobProperty(c.blob, c.property), c.expected) << c.blob << " " << c.property;
  }

  // 31929 resizes, reading digits wherever they are.
  EXPECT_EQ(file.setBlobProperty(kImageBlob, "31929", "1a2"), 0);
  EXPECT_EQ(file.blobSize(kImageBlob), 12);
  EXPECT_EQ(file.readBlobProperty(kImageBlob, "31929"), "12");
  EXPECT_EQ(file.readBlobProperty(kImageBlob, "31899"), "1");
  EXPECT_EQ(file.setBlobProperty(kImageBlob, "31929", "99999999999999999999999"), 8);
  EXPECT_EQ(file.blobSize(kImageBlob), 12);
  EXPECT_EQ(file.setBlobProperty(kImageBlob, "31929", "0"), 0);
  EXPECT_EQ(file.blobSize(kImageBlob), 0);
  EXPECT_EQ(file.readBlobProperty(kImageBlob, "31894"), "0");

  // 31894 copies the block the program hands over; the program keeps its own.
  const std::string bytes = "handle bytes";
  platform::GlobalHandle mine = 0;
  ASSERT_EQ(platform::globalAlloc(bytes.size(), &mine), 0);
  std::memcpy(platform::globalLock(mine), bytes.data(), bytes.size());
  ASSERT_EQ(platform::globalUnlock(mine), 0);
  file.call(kPut);  // a record operation clears the changed flags
  EXPECT_EQ(file.setBlobProperty(kImageBlob, "31894", "#" + std::to_string(mine)), 0);
  EXPECT_EQ(file.blobSize(kImageBlob), static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(file.blobYield(kImageBlob, 0, 100), bytes);
  const std::string held = file.readBlobProperty(kImageBlob, "31894");
  EXPECT_NE(held, "0");
  EXPECT_NE(held, std::to_string(mine));
  EXPECT_EQ(platform::globalSize(mine), bytes.size());
  // Freeing the program's block leaves the blob's copy.
  ASSERT_EQ(platform::globalFree(mine), 0);
  EXPECT_EQ(file.blobYield(kImageBlob, 0, 100), bytes);

  // A handle the movable memory table does not know changes nothing.
  file.call(kPut);
  EXPECT_EQ(file.setBlobProperty(kImageBlob, "31894", std::to_string(mine)), 0);
  EXPECT_EQ(file.setBlobProperty(kImageBlob, "31894", "99999999999999"), 0);
  EXPECT_EQ(file.readBlobProperty(kImageBlob, "31894"), held);
  EXPECT_EQ(file.readBlobProperty(kImageBlob, "31899"), "0");
  EXPECT_EQ(file.blobSize(kImageBlob), static_cast<std::int32_t>(bytes.size()));
  // Setting on a memo that is not a blob does nothing.
  EXPECT_EQ(file.setBlobProperty(1, "31929", "5"), 0);
  EXPECT_EQ(file.readBlobProperty(1, "31929"), std::to_string(testing::kNotesSize));
  // 0 empties the blob.
  EXPECT_EQ(file.setBlobProperty(kImageBlob, "31894", "0"), 0);
  EXPECT_EQ(file.blobSize(kImageBlob), 0);
  EXPECT_EQ(file.readBlobProperty(kImageBlob, "31894"), "0");
  EXPECT_EQ(file.readBlobProperty(kImageBlob, "31899"), "1");
}

}  // namespace
}  // namespace qbx::driver
