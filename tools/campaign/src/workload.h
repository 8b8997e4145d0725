// A workload of the campaign: what a child process does to its files, and
// how the parent judges the files it left behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qbx/campaign/io_faults.h"

namespace qbx::campaign {

// What the child tells the parent after each step of its work: the step's
// number (from 1), its result (0 or the error code it reported) and whether
// the planned fault had been carried out by the step's end.
struct StepReport {
  std::int32_t step = 0;
  std::int32_t result = 0;
  std::int32_t faultFired = 0;
};

class StepLog {
 public:
  explicit StepLog(int fd) : fd_(fd) {}
  void report(int step, int result);

 private:
  int fd_;
};

struct ChildOutcome {
  enum class End { kExited, kKilled, kOtherSignal, kHung };
  End end = End::kExited;
  int value = 0;  // exit code or signal
  std::vector<StepReport> steps;
  IoCounts counts;  // of a child that ended by itself
  bool faultFired = false;
  // The steps that reported success before the first one that did not.
  int stepsDone() const;
  // The first step that reported an error (0 when none did).
  int failedStep() const;
};

struct Verdict {
  int filesChecked = 0;
  int filesDamaged = 0;     // the integrity check found problems or could not open it
  bool wrongState = false;  // a file holds a state no committed state explains
  bool swallowed = false;   // a step reported success although its fault was carried out
  std::string detail;       // what was wrong, for the report
  // The index of the committed state found (for a workload whose states
  // only grow: its kills must find them in order); -1 when not known.
  long stateIndex = -1;
};

class Workload {
 public:
  virtual ~Workload() = default;
  virtual std::string_view name() const = 0;
  // In the parent, before every run: lays down the run's input files.
  virtual void prepare(const std::string& dir) = 0;
  // In the child, the current directory being dir: does the work and
  // reports its steps; the result is the child's exit code.
  virtual int run(const std::string& dir, StepLog& log) = 0;
  // In the parent after the child ended: judges the files. reference is set
  // for the first run of a workload, made without faults.
  virtual Verdict verify(const std::string& dir, const ChildOutcome& outcome, bool reference) = 0;
  // True when a later kill must never find an earlier state than an
  // earlier kill (the states are not told apart by steps).
  virtual bool statesInOrder() const { return false; }
};

// The record workload: unstreamed ADD, PUT and DELETE with keys and memos on
// one file; with an owner text the file is enciphered.
std::unique_ptr<Workload> makeRecordWorkload(std::uint64_t seed, int operations,
                                             const std::string& owner);
// Two files changed together under LOGOUT, committed or rolled back.
std::unique_ptr<Workload> makeTransactionWorkload(std::uint64_t seed, int transactions);
// The conversion run of convert23 on a sample catalogue of the given size,
// made once in master (a directory that outlives the campaign's runs).
std::unique_ptr<Workload> makeConversionWorkload(const std::string& master, std::uint32_t records,
                                                 std::uint64_t seed);

}  // namespace qbx::campaign
