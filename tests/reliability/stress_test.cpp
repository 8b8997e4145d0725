// Several programs working on one shared file at once: each adds, reads in
// file and key order with HOLD and WATCH, replaces and deletes records,
// locks the table and streams for a while, all at random. Afterwards the
// file must check clean and hold exactly the records that were added and
// not deleted. Results that contention explains (a record held, changed or
// removed by another program, the table locked) are counted; any other
// result fails the run.
//
// The run lasts QBX_STRESS_SECONDS (default 4) with QBX_STRESS_PROCESSES
// programs (default 4); QBX_STRESS_SEED changes the random choices. A
// longer run: QBX_STRESS_SECONDS=300 test_reliability --gtest_filter='Stress*'
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "declared_file.h"
#include "qbx/inspector/integrity_check.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qbx::reliability {
namespace {

using namespace std::chrono_literals;
using enum fileaccess::DriverOp;

// The record: a unique name, a number, a code, and a check word over the
// three, so that a torn or mixed-up record is seen wherever it is read.
constexpr std::uint32_t kNameOffset = 0;
constexpr std::uint32_t kNameSize = 20;
constexpr std::uint32_t kNumberOffset = 20;
constexpr std::uint32_t kCodeOffset = 24;
constexpr std::uint32_t kCodeSize = 4;
constexpr std::uint32_t kCheckOffset = 28;
constexpr std::uint32_t kRecordLength = 32;
constexpr int kInitialRecords = 40;

std::vector<std::uint8_t> recordStream() {
  fileaccess::FieldDescWriter w;
  w.group("")
      .string("R:NAME", kNameSize)
      .longField("R:NUMBER")
      .string("R:CODE", kCodeSize)
      .longField("R:CHECK")
      .endGroup();
  return w.finish().value_or(std::vector<std::uint8_t>{});
}

std::unique_ptr<DeclaredFile> stressFile(const std::string& path) {
  auto file = std::make_unique<DeclaredFile>(
      recordStream(), kRecordLength,
      std::vector<KeyDecl>{{"R:NAMEKEY", 0, {1}},
                           {"R:NUMBERKEY", fileaccess::kKeyDup, {-2}},
                           {"R:CODEKEY", fileaccess::kKeyDup | fileaccess::kKeyNocase, {3, 1}}});
  file->setName(path);
  return file;
}

std::int32_t checkWord(const std::vector<std::uint8_t>& record) {
  std::uint32_t h = 2166136261u;
  for (std::uint32_t i = 0; i < kCheckOffset; ++i) h = (h ^ record[i]) * 16777619u;
  return static_cast<std::int32_t>(h);
}

void fillRecord(std::vector<std::uint8_t>& record, const std::string& name, std::int32_t number,
                const std::string& code) {
  std::fill(record.begin(), record.end(), ' ');
  std::memcpy(record.data() + kNameOffset, name.data(),
              std::min<std::size_t>(name.size(), kNameSize));
  std::memcpy(record.data() + kNumberOffset, &number, sizeof number);
  std::memcpy(record.data() + kCodeOffset, code.data(),
              std::min<std::size_t>(code.size(), kCodeSize));
  const std::int32_t check = checkWord(record);
  std::memcpy(record.data() + kCheckOffset, &check, sizeof check);
}

bool recordIsWhole(const std::vector<std::uint8_t>& record) {
  std::int32_t check = 0;
  std::memcpy(&check, record.data() + kCheckOffset, sizeof check);
  return check == checkWord(record);
}

std::string recordName(const std::vector<std::uint8_t>& record) {
  std::string s(record.begin() + kNameOffset, record.begin() + kNameOffset + kNameSize);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

long envNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const long n = std::strtol(text, nullptr, 10);
  return n > 0 ? n : fallback;
}

// What one program did: operations by name and result, and what it added
// and deleted for good.
struct Tally {
  long adds = 0;
  long deletes = 0;
  long operations = 0;
  std::map<std::string, long> results;  // "NEXT 43" -> count
  std::vector<std::string> faults;

  void count(const char* op, int code) {
    ++operations;
    ++results[std::string(op) + " " + std::to_string(code)];
  }

  void write(const std::string& path) const {
    std::ofstream out(path);
    out << "adds " << adds << "\ndeletes " << deletes << "\noperations " << operations << "\n";
    for (const auto& [what, n] : results) out << "result " << n << " " << what << "\n";
    for (const std::string& f : faults) out << "fault " << f << "\n";
  }

  // Adds the report of one program; false when it cannot be read.
  bool merge(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    std::string word;
    while (in >> word) {
      if (word == "adds" || word == "deletes" || word == "operations") {
        long n = 0;
        in >> n;
        (word == "adds" ? adds : word == "deletes" ? deletes : operations) += n;
      } else if (word == "result") {
        long n = 0;
        std::string op, code;
        in >> n >> op >> code;
        results[op + " " + code] += n;
      } else if (word == "fault") {
        std::string rest;
        std::getline(in, rest);
        faults.push_back(rest);
      }
    }
    return true;
  }
};

// One program of the run. Every operation's result is checked against the
// results contention can explain for it.
class Worker {
 public:
  Worker(int index, const std::string& path, std::uint64_t seed)
      : index_(index), file_(stressFile(path)), rng_(seed * 7919 + static_cast<unsigned>(index)) {}

  void run(std::chrono::steady_clock::time_point deadline) {
    if (!call("SHARE", file_->op(kShare, kReadWriteDenyNone), {})) return;
    while (std::chrono::steady_clock::now() < deadline && tally_.faults.empty()) {
      step();
    }
    if (locked_) call("UNLOCK", file_->op(kUnlock), {});
    if (streamed_) call("FLUSH", file_->op(kFlush), {});
    call("CLOSE", file_->op(kClose), {});
  }

  const Tally& tally() const { return tally_; }

 private:
  // Counts the result; false (and a fault noted) when it is neither 0 nor
  // one of the allowed codes.
  bool call(const char* op, int code, std::initializer_list<int> allowed) {
    tally_.count(op, code);
    if (code == 0) return true;
    for (int a : allowed) {
      if (code == a) return false;
    }
    std::ostringstream fault;
    fault << "program " << index_ << ": " << op << " gave " << code;
    if (code == 90) fault << " (internal error " << driverErrorNumber() << ")";
    fault << " after " << tally_.operations << " operations";
    tally_.faults.push_back(fault.str());
    return false;
  }

  int percent() { return static_cast<int>(rng_() % 100); }

  std::string freshName() { return "w" + std::to_string(index_) + "-" + std::to_string(++names_); }

  void fillFresh() {
    static const std::array<const char*, 6> kCodes = {"AA", "bb", "Cc", "dD", "EE", "ff"};
    fillRecord(file_->record(), freshName(), static_cast<std::int32_t>(rng_() % 1000),
               kCodes[rng_() % kCodes.size()]);
  }

  void step() {
    const int r = percent();
    if (r < 25) {
      add();
    } else if (r < 60) {
      scan();
    } else if (r < 70) {
      getByNumber();
    } else if (r < 80) {
      changeCurrent();
    } else if (r < 88) {
      streamOrFlush();
    } else if (r < 90) {
      lockOrUnlock();
    } else {
      const std::int64_t records = file_->value(kRecordsFile);
      call("RECORDSfile", records < 0 ? -1 : fileaccess::ERRORCODE(), {});
    }
    // A program never keeps others away for long: a streamed file is
    // flushed and a lock let go after a few dozen operations.
    if (streamed_ && ++streamedFor_ > 40) streamOrFlush();
    if (locked_ && ++lockedFor_ > 20) lockOrUnlock();
  }

  void add() {
    fillFresh();
    if (call("ADD", file_->op(kAdd), {})) {
      ++tally_.adds;
      current_ = true;
    }
  }

  // Asks for HOLD and WATCH at random before a read; returns whether the
  // read was held or watched.
  void requestBeforeRead(bool& held, bool& watched) {
    held = percent() < 30;
    watched = percent() < 30;
    if (held) call("HOLDfilesec", file_->op(kHoldFileSec, percent() < 80 ? 0 : 1), {});
    if (watched) call("WATCH", file_->op(kWatch), {});
  }

  // A record just read must be whole.
  bool checkRead(const char* op) {
    if (recordIsWhole(file_->record())) return true;
    tally_.faults.push_back(
        "program " + std::to_string(index_) + ": " + op +
        " read a record whose check word does not match: " + recordName(file_->record()));
    return false;
  }

  void scan() {
    const int how = percent() % 4;
    bool fileOrder = false;
    if (how == 0) {
      call("SETfile", file_->op(kSetFile), {});
      fileOrder = true;
    } else {
      call("SETkey", file_->op(kSetKey, file_->key(static_cast<std::size_t>(how - 1))), {});
    }
    watched_ = false;
    std::int64_t lastNumber = 0;
    const int reads = 1 + percent() % 8;
    for (int i = 0; i < reads; ++i) {
      bool held = false;
      bool watched = false;
      requestBeforeRead(held, watched);
      const int code = file_->op(kNext);
      if (!call("NEXT", code,
                held ? std::initializer_list<int>{33, 43} : std::initializer_list<int>{33})) {
        current_ = false;
        return;
      }
      current_ = true;
      watched_ = watched;
      if (!checkRead("NEXT")) return;
      if (fileOrder) {
        // File order is record number order, whatever others change.
        const std::int64_t number = file_->value(kPointerFile);
        if (number <= lastNumber) {
          tally_.faults.push_back("program " + std::to_string(index_) +
                                  ": NEXT in file order went from record " +
                                  std::to_string(lastNumber) + " to " + std::to_string(number));
          return;
        }
        lastNumber = number;
        if (number > highest_) highest_ = number;
      }
      const int then = percent();
      if (then < 20) {
        changeCurrent();
        if (!current_) return;
      } else if (then < 30) {
        call("RELEASE", file_->op(kRelease), {});
      }
    }
  }

  void getByNumber() {
    bool held = false;
    bool watched = false;
    requestBeforeRead(held, watched);
    const auto n =
        static_cast<std::int64_t>(1 + rng_() % static_cast<std::uint64_t>(highest_ + 20));
    const int code = file_->op(kGetFilePtr, n);
    if (call("GETfileptr", code,
             held ? std::initializer_list<int>{35, 43} : std::initializer_list<int>{35})) {
      current_ = true;
      watched_ = watched;
      checkRead("GETfileptr");
    } else {
      current_ = false;
    }
  }

  // Replaces or deletes the current record.
  void changeCurrent() {
    if (!current_) return;
    if (percent() < 65) {
      // A new unique name, so that the replace moves entries in every key.
      fillFresh();
      const int code = file_->op(kPut);
      // 33: deleted by another; 5: held by another; 89: changed by another
      // since the watched read.
      if (!call("PUT", code,
                watched_ ? std::initializer_list<int>{5, 33, 89}
                         : std::initializer_list<int>{5, 33})) {
        current_ = false;
      }
    } else {
      // 33: deleted by another, or held by another.
      if (call("DELETE", file_->op(kDelete), {33})) ++tally_.deletes;
      current_ = false;
    }
    watched_ = false;
  }

  void streamOrFlush() {
    if (!streamed_) {
      call("STREAM", file_->op(kStream), {});
      streamed_ = true;
      streamedFor_ = 0;
    } else {
      call("FLUSH", file_->op(kFlush), {});
      streamed_ = false;
    }
  }

  void lockOrUnlock() {
    if (!locked_) {
      if (call("LOCKfilesec", file_->op(kLockFileSec, 0), {32})) {
        locked_ = true;
        lockedFor_ = 0;
      }
    } else {
      call("UNLOCK", file_->op(kUnlock), {});
      locked_ = false;
    }
  }

  int index_;
  std::unique_ptr<DeclaredFile> file_;
  std::mt19937_64 rng_;
  Tally tally_;
  long names_ = 0;
  std::int64_t highest_ = kInitialRecords;
  bool current_ = false;
  bool watched_ = false;
  bool streamed_ = false;
  bool locked_ = false;
  int streamedFor_ = 0;
  int lockedFor_ = 0;
};

TEST(StressTest, ProgramsSharingOneFileLeaveItCleanWithEveryAddAndDeleteCounted) {
  const long seconds = envNumber("QBX_STRESS_SECONDS", 4);
  const long processes = envNumber("QBX_STRESS_PROCESSES", 4);
  const auto seed = static_cast<std::uint64_t>(envNumber("QBX_STRESS_SEED", 1));
  support::TempDir dir;
  const std::string path = dir.file("SHARED.QBX");
  fileaccess::clearError();

  {
    auto file = stressFile(path);
    ASSERT_EQ(file->op(kCreate), 0);
    ASSERT_EQ(file->op(kOpen, kReadWriteDenyNone), 0);
    for (int i = 0; i < kInitialRecords; ++i) {
      fillRecord(file->record(), "start-" + std::to_string(i), i, i % 2 != 0 ? "AA" : "bb");
      ASSERT_EQ(file->op(kAdd), 0);
    }
    ASSERT_EQ(file->op(kClose), 0);
  }

  // Every program is made before any of them opens the file, and this
  // process has nothing open while they run.
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::seconds(seconds);
  std::vector<std::unique_ptr<support::ChildProcess>> children;
  for (long i = 0; i < processes; ++i) {
    const std::string report = dir.file("report-" + std::to_string(i));
    children.push_back(std::make_unique<support::ChildProcess>([=](support::ChildChannel&) {
      Worker worker(static_cast<int>(i), path, seed);
      worker.run(deadline);
      worker.tally().write(report);
      return worker.tally().faults.empty() ? 0 : 1;
    }));
  }
  Tally total;
  for (long i = 0; i < processes; ++i) {
    // A program that is still running long after the deadline waits for
    // another that will never let go.
    const support::ChildStatus status =
        children[static_cast<std::size_t>(i)]->wait(std::chrono::seconds(seconds) + 60s);
    EXPECT_TRUE(status.exitedWith(0) || status.exitedWith(1))
        << "program " << i << ": " << status.describe();
    EXPECT_TRUE(total.merge(dir.file("report-" + std::to_string(i))))
        << "program " << i << " left no report";
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (const std::string& fault : total.faults) ADD_FAILURE() << fault;

  std::ostringstream figures;
  figures << processes << " programs, " << elapsed << " s, " << total.operations << " operations, "
          << total.adds << " adds, " << total.deletes << " deletes\n";
  for (const auto& [what, n] : total.results) figures << "  " << what << ": " << n << "\n";
  std::printf("%s", figures.str().c_str());

  // The file holds exactly the records added and not deleted, each whole
  // and unique by name, and every key has one entry per record.
  const long expected = kInitialRecords + total.adds - total.deletes;
  auto file = stressFile(path);
  ASSERT_EQ(file->op(kOpen, kReadOnlyDenyNone), 0);
  EXPECT_EQ(file->value(kRecordsFile), expected);
  ASSERT_EQ(file->op(kSetFile), 0);
  std::set<std::string> names;
  long read = 0;
  while (file->op(kNext) == 0) {
    ++read;
    EXPECT_TRUE(recordIsWhole(file->record())) << recordName(file->record());
    EXPECT_TRUE(names.insert(recordName(file->record())).second) << recordName(file->record());
  }
  EXPECT_EQ(fileaccess::ERRORCODE(), 33);
  EXPECT_EQ(read, expected);
  for (std::size_t k = 0; k < file->keyCount(); ++k) {
    EXPECT_EQ(file->value(kRecordsKey, file->key(k)), expected) << "key " << k;
    ASSERT_EQ(file->op(kSetKey, file->key(k)), 0);
    long entries = 0;
    while (file->op(kNext) == 0) ++entries;
    EXPECT_EQ(entries, expected) << "key " << k;
  }
  ASSERT_EQ(file->op(kClose), 0);

  class Problems : public inspector::CheckSink {
   public:
    void problem(std::string_view text) override { ADD_FAILURE() << "check: " << text; }
    void note(std::string_view) override {}
  } sink;
  inspector::CheckSummary summary;
  ASSERT_EQ(inspector::checkFile(path, "", sink, &summary), 0);
  EXPECT_EQ(summary.problems, 0u);
  EXPECT_EQ(summary.records, static_cast<std::uint64_t>(expected));
}

}  // namespace
}  // namespace qbx::reliability
