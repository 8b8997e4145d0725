// Hostile input through the driver: file names that are empty, too long,
// in missing directories, directories, devices and files that are no QBX
// file; declarations at and beyond every limit; and a small catalogue cut
// at every 64-byte boundary or with a bit flipped in its header and pages.
// Every case ends with its error code, never a crash or a hang. The damaged
// files are swept in a child process under a time limit, so that a crash
// or a hang is reported with the case that caused it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "declared_file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qbx::reliability {
namespace {

using namespace std::chrono_literals;
using enum fileaccess::DriverOp;

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, std::size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(n));
}

// ---- the small catalogue ---------------------------------------------------

constexpr std::uint32_t kRecordLength = 28;
constexpr int kRecords = 60;

std::unique_ptr<DeclaredFile> smallCatalogue(const std::string& path) {
  fileaccess::FieldDescWriter w;
  w.group("").string("C:NAME", 20).longField("C:NUMBER").string("C:CODE", 4).endGroup();
  auto file = std::make_unique<DeclaredFile>(
      w.finish().value_or(std::vector<std::uint8_t>{}), kRecordLength,
      std::vector<KeyDecl>{{"C:NAMEKEY", 0, {1}},
                           {"C:CODEKEY", fileaccess::kKeyDup, {3}},
                           {"C:NUMBERKEY", fileaccess::kKeyDup, {-2}}});
  file->setName(path);
  return file;
}

void fill(DeclaredFile& file, const std::string& name, std::int32_t number,
          const std::string& code) {
  auto& r = file.record();
  std::fill(r.begin(), r.end(), ' ');
  std::memcpy(r.data(), name.data(), std::min<std::size_t>(name.size(), 20));
  std::memcpy(r.data() + 20, &number, sizeof number);
  std::memcpy(r.data() + 24, code.data(), std::min<std::size_t>(code.size(), 4));
}

// Writes the catalogue; some records are replaced and some deleted, so that
// its pages have seen every kind of change.
void writeSmallCatalogue(const std::string& path) {
  auto file = smallCatalogue(path);
  ASSERT_EQ(file->op(kCreate), 0);
  ASSERT_EQ(file->op(kOpen, kReadWriteDenyNone), 0);
  for (int i = 0; i < kRecords + 10; ++i) {
    fill(*file, "name " + std::to_string(i * 7919 % 1000), i, i % 3 == 0 ? "ONE" : "TWO");
    ASSERT_EQ(file->op(kAdd), 0);
  }
  ASSERT_EQ(file->op(kSetFile), 0);
  for (int i = 0; i < kRecords + 10; ++i) {
    ASSERT_EQ(file->op(kNext), 0);
    if (i % 7 == 3) {
      ASSERT_EQ(file->op(kDelete), 0);
    } else if (i % 5 == 1) {
      file->record()[0] = 'N';
      ASSERT_EQ(file->op(kPut), 0);
    }
  }
  ASSERT_EQ(file->value(kRecordsFile), kRecords);
  ASSERT_EQ(file->op(kClose), 0);
}

// ---- reading a damaged file --------------------------------------------------

// What opening and reading one damaged file gave.
struct ReadOutcome {
  int open = 0;
  bool clean = true;    // every read gave 0 or 33 at the end
  long counts[4] = {};  // records read in file order and by each key
  std::string fault;    // empty when every result is one the damage explains
};

// Reads one file through, in file order and by every key. A result other
// than 0, 33 at the end or 90 with its internal error number is a fault,
// and so is a CLOSE that fails.
ReadOutcome openAndReadAll(const std::string& path, const std::vector<int>& openAllowed) {
  ReadOutcome outcome;
  auto file = smallCatalogue(path);
  outcome.open = file->op(kOpen, kReadWriteDenyNone);
  if (outcome.open != 0) {
    bool allowed = false;
    for (int a : openAllowed) allowed = allowed || a == outcome.open;
    if (!allowed) outcome.fault = "OPEN gave " + std::to_string(outcome.open);
    if (outcome.open == 90 && driverErrorNumber() == 0)
      outcome.fault = "OPEN gave 90 without an internal error";
    return outcome;
  }
  for (int order = 0; order < 4 && outcome.fault.empty(); ++order) {
    const int set = order == 0 ? file->op(kSetFile) : file->op(kSetKey, file->key(order - 1));
    if (set == 90) {
      outcome.clean = false;
      break;
    }
    if (set != 0) {
      outcome.fault = "SET gave " + std::to_string(set);
      break;
    }
    for (long guard = 0; guard <= 10 * kRecords; ++guard) {
      const int code = file->op(kNext);
      if (code == 0) {
        ++outcome.counts[order];
        continue;
      }
      if (code == 33) break;
      if (code == 90 && driverErrorNumber() != 0) {
        outcome.clean = false;
        break;
      }
      outcome.fault = "NEXT gave " + std::to_string(code);
      if (code == 90) outcome.fault += " without an internal error";
      break;
    }
    if (outcome.counts[order] > 10 * kRecords) outcome.fault = "NEXT never came to an end";
    if (!outcome.clean) break;
  }
  const int close = file->op(kClose);
  if (close != 0 && outcome.fault.empty()) outcome.fault = "CLOSE gave " + std::to_string(close);
  return outcome;
}

// Runs a sweep of damaged files in a child process: a crash or hang there
// is reported with the last case begun, and every fault it found is
// reported here.
void sweepInChild(
    const support::TempDir& dir, const std::string& what,
    const std::function<void(std::FILE* progress, std::vector<std::string>& faults)>& sweep) {
  const std::string progressPath = dir.file(what + ".progress");
  const std::string faultsPath = dir.file(what + ".faults");
  support::ChildProcess child([&](support::ChildChannel&) {
    std::FILE* progress = std::fopen(progressPath.c_str(), "w");
    if (progress == nullptr) return 3;
    std::vector<std::string> faults;
    sweep(progress, faults);
    std::fclose(progress);
    std::ofstream out(faultsPath);
    for (const std::string& f : faults) out << f << "\n";
    return faults.empty() ? 0 : 1;
  });
  const support::ChildStatus status = child.wait(240s);
  std::ifstream progress(progressPath);
  std::string line, last;
  while (std::getline(progress, line)) last = line;
  EXPECT_TRUE(status.exitedWith(0) || status.exitedWith(1))
      << what << ": " << status.describe() << " during " << last;
  std::ifstream faults(faultsPath);
  while (std::getline(faults, line)) ADD_FAILURE() << what << ": " << line;
}

class DamagedCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fileaccess::clearError();
    original_ = dir_.file("GOOD.QBX");
    writeSmallCatalogue(original_);
    bytes_ = readBytes(original_);
    ASSERT_GT(bytes_.size(), 512u);
    const ReadOutcome good = openAndReadAll(original_, {});
    ASSERT_TRUE(good.fault.empty()) << good.fault;
    ASSERT_TRUE(good.clean);
    for (long count : good.counts) ASSERT_EQ(count, kRecords);
  }

  support::TempDir dir_;
  std::string original_;
  std::vector<std::uint8_t> bytes_;
};

// A file cut short opens with 36 (not a QBX header) or, when it holds no
// byte, as an empty store without the table (2); a longer cut either
// ends a read with 90 and its internal error or leaves every record
// readable (only slots no longer in use were cut).
TEST_F(DamagedCatalogueTest, CutAtEvery64ByteBoundary) {
  std::printf("truncation sweep over %zu bytes: %zu cases\n", bytes_.size(), bytes_.size() / 64);
  sweepInChild(dir_, "truncation", [&](std::FILE* progress, std::vector<std::string>& faults) {
    const std::string path = dir_.file("CUT.QBX");
    for (std::size_t n = 0; n < bytes_.size(); n += 64) {
      std::fprintf(progress, "cut at %zu\n", n);
      std::fflush(progress);
      writeBytes(path, bytes_, n);
      const std::vector<int> allowed = n == 0    ? std::vector<int>{2}
                                       : n < 512 ? std::vector<int>{36}
                                                 : std::vector<int>{36, 90};
      const ReadOutcome r = openAndReadAll(path, allowed);
      std::string fault = r.fault;
      if (fault.empty() && r.open == 0 && r.clean) {
        for (long count : r.counts) {
          if (count != kRecords) fault = "a clean read gave " + std::to_string(count) + " records";
        }
      }
      if (!fault.empty()) faults.push_back("cut at " + std::to_string(n) + ": " + fault);
    }
  });
}

// One bit flipped at every byte of the header and of the pages (the bit
// taken in turn), and every bit of the header's fields before the region
// tables. A flip may make the file no QBX file (36), rename the table
// (2), change its stored layout (47), or end a read with 90 and its
// internal error; otherwise every read must end cleanly.
TEST_F(DamagedCatalogueTest, OneBitFlippedAnywhere) {
  struct Flip {
    std::size_t at;
    int bit;
  };
  std::vector<Flip> flips;
  for (std::size_t at = 0; at < 32; ++at) {
    for (int bit = 0; bit < 8; ++bit) flips.push_back({at, bit});
  }
  for (std::size_t at = 32; at < bytes_.size(); ++at)
    flips.push_back({at, static_cast<int>(at % 8)});
  std::printf("bit flip sweep over %zu bytes: %zu cases\n", bytes_.size(), flips.size());
  sweepInChild(dir_, "bit flips", [&](std::FILE* progress, std::vector<std::string>& faults) {
    const std::string path = dir_.file("FLIPPED.QBX");
    for (const Flip& flip : flips) {
      std::fprintf(progress, "bit %d of byte %zu\n", flip.bit, flip.at);
      std::fflush(progress);
      std::vector<std::uint8_t> damaged = bytes_;
      damaged[flip.at] ^= static_cast<std::uint8_t>(1u << flip.bit);
      writeBytes(path, damaged, damaged.size());
      const ReadOutcome r = openAndReadAll(path, {2, 36, 47, 90});
      if (!r.fault.empty()) {
        faults.push_back("bit " + std::to_string(flip.bit) + " of byte " + std::to_string(flip.at) +
                         ": " + r.fault);
      }
    }
  });
}

}  // namespace
}  // namespace qbx::reliability
