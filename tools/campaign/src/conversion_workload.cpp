// The conversion run: convert23 itself (its whole program, with both names
// on its command line) converting a sample catalogue. Both files are
// streamed, so the target's committed states are the prefixes of the
// converted records that its streamed commits reached, then all of them with
// the keys built. A file left by a killed run must hold one of them, the
// source must be untouched, and a run that ends without showing an error must
// leave the whole target.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "convert23/program.h"
#include "observe.h"
#include "qbx/driver/driver_entry.h"
#include "qbx/sample/movie_sample.h"
#include "workload.h"

namespace qbx::campaign {

namespace {

// Runs convert23 on a copy of a sample catalogue and judges the target against the records a
// fault-free run produced.
class ConversionWorkload final : public Workload {
 public:
  ConversionWorkload(const std::string& master, std::uint32_t records, std::uint64_t seed)
      : label_("conversion(" + std::to_string(records) + " records, seed " + std::to_string(seed) +
               ")"),
        records_(records),
        source_(master + "/old-" + std::to_string(records) + "-" + std::to_string(seed) + ".rcx") {
    // The sample is written only when the master directory lacks it. Later workloads with the same
    // record count and seed reuse the same file.
    if (::access(source_.c_str(), F_OK) != 0) {
      sample::SampleOptions options;
      options.records = records;
      options.seed = seed;
      options.layout = convert23::Layout::kOld;
      const sample::SampleResult made = sample::writeSample(source_, options, &driver::DriverEntry);
      if (made.error != 0) sourceError_ = "the sample could not be written: " + made.errorText;
    }
    // The sample as read back is the yardstick for "source untouched". If it does not read back as
    // exactly records records, every verify reports sourceError_ as a wrong state.
    sourceRecords_ = observeCatalogue(source_, convert23::Layout::kOld, false);
    if (sourceError_.empty() && (sourceRecords_.kind != Observation::Kind::kRecords ||
                                 sourceRecords_.records.size() != records)) {
      sourceError_ = "the sample reads back as " + sourceRecords_.describe();
    }
  }

  std::string_view name() const override { return label_; }
  bool statesInOrder() const override { return true; }

  void prepare(const std::string& dir) override {
    std::filesystem::copy_file(source_, dir + "/old.rcx");
  }

  int run(const std::string& dir, StepLog& log) override {
    // stdin comes from /dev/null and stderr goes to the run's messages file, so convert23 cannot
    // wait on the terminal or mix its messages into the campaign's output.
    const int null = ::open("/dev/null", O_RDONLY);
    const int messages = ::open((dir + "/messages").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, STDIN_FILENO);
    ::dup2(messages, STDERR_FILENO);
    const char* argv[] = {"convert23", "--force", "--quiet", "old.rcx", "new.rcx"};
    const int status = convert23::runProgram(argv, &driver::DriverEntry);
    // convert23's status goes out as step 1's result and the exit code stays 0, so verify judges
    // from the reported status.
    log.report(1, status);
    return 0;
  }

  Verdict verify(const std::string& dir, const ChildOutcome& outcome, bool reference) override {
    Verdict v;
    if (!sourceError_.empty()) {
      v.wrongState = true;
      v.detail = sourceError_;
      return v;
    }
    // Only a normal exit or SIGKILL is expected. A hang or any other signal is a wrong state
    // before any file is read.
    if (outcome.end != ChildOutcome::End::kExited && outcome.end != ChildOutcome::End::kKilled) {
      v.wrongState = true;
      v.detail = outcome.end == ChildOutcome::End::kHung
                     ? "the child hung"
                     : "the child died of signal " + std::to_string(outcome.value);
      return v;
    }
    const bool finished = outcome.end == ChildOutcome::End::kExited && !outcome.steps.empty() &&
                          outcome.steps.front().result == convert23::kExitFinished;
    const bool errorShown = outcome.end == ChildOutcome::End::kExited && !outcome.steps.empty() &&
                            outcome.steps.front().result == convert23::kExitErrorShown;
    // A normal exit must report either a finished conversion or an error that was shown.
    if (outcome.end == ChildOutcome::End::kExited && !finished && !errorShown) {
      v.wrongState = true;
      v.detail = "convert23 ended with an unexpected status";
      return v;
    }

    const std::string source = dir + "/old.rcx";
    const std::string target = dir + "/new.rcx";
    // The source is checked after every run, including runs that were killed.
    ++v.filesChecked;
    const IntegrityResult sourceCheck = checkIntegrity(source, "");
    const Observation sourceNow = observeCatalogue(source, convert23::Layout::kOld, true);
    if (!sourceCheck.clean()) {
      ++v.filesDamaged;
      v.detail += " the source is damaged: " + sourceCheck.firstProblem;
    }
    if (!(sourceNow == sourceRecords_)) {
      v.wrongState = true;
      v.detail += " the source changed: " + sourceNow.describe();
    }

    Observation reader;
    Observation writer;
    if (::access(target.c_str(), F_OK) == 0) {
      ++v.filesChecked;
      // Integrity is checked before and after the read-write open, so damage that shows only once
      // the file is opened for writing is reported as "after recovery".
      const IntegrityResult before = checkIntegrity(target, "");
      reader = observeCatalogue(target, convert23::Layout::kNew, false);
      writer = observeCatalogue(target, convert23::Layout::kNew, true);
      const IntegrityResult after = checkIntegrity(target, "");
      if (!before.clean() || !after.clean()) {
        ++v.filesDamaged;
        const IntegrityResult& bad = before.clean() ? after : before;
        v.detail +=
            std::string(" the target is damaged") + (before.clean() ? " after recovery" : "") +
            ": " +
            (bad.openError != 0 ? "error " + std::to_string(bad.openError) : bad.firstProblem);
      }
    }
    // With no target file both views keep the default Observation and agree. A mismatch means the
    // read-write open changed what the file holds.
    if (!(reader == writer)) {
      v.wrongState = true;
      v.detail += " the target reads as " + reader.describe() + " but as " + writer.describe() +
                  " after recovery";
      return v;
    }
    if (reference) {
      if (!finished || writer.kind != Observation::Kind::kRecords ||
          writer.records.size() != records_) {
        v.wrongState = true;
        v.detail += " the run without faults left " + writer.describe();
        return v;
      }
      // The reference run's records become the full converted list that later prefixes are
      // compared with.
      converted_ = writer.records;
    }
    // State 0 is no target or no table, and n records give n + 1. With 3 converted records, 2 of
    // them give state 3 and all 3 give state 4.
    switch (writer.kind) {
      case Observation::Kind::kAbsent:
      case Observation::Kind::kNoTable:
        v.stateIndex = 0;
        break;
      case Observation::Kind::kRecords: {
        bool prefix = writer.records.size() <= converted_.size();
        for (std::size_t i = 0; prefix && i < writer.records.size(); ++i) {
          prefix = writer.records[i] == converted_[i];
        }
        if (!prefix) {
          v.wrongState = true;
          v.detail += " the target's " + writer.describe() + " are not the first converted ones";
          return v;
        }
        v.stateIndex = static_cast<long>(writer.records.size()) + 1;
        break;
      }
      case Observation::Kind::kError:
        v.wrongState = true;
        v.detail += " the target cannot be read: " + writer.describe();
        return v;
    }
    // A run that reports success must leave every record. If the fault fired, the error was
    // swallowed. Otherwise the result is simply a wrong state.
    if (finished && v.stateIndex != static_cast<long>(converted_.size()) + 1) {
      if (outcome.faultFired) {
        v.swallowed = true;
        v.detail += " convert23 finished without an error";
      } else {
        v.wrongState = true;
      }
      v.detail += " leaving " + writer.describe() + " of " + std::to_string(converted_.size());
    }
    return v;
  }

 private:
  std::string label_;
  std::uint32_t records_;
  std::string source_;
  std::string sourceError_;
  Observation sourceRecords_;
  std::vector<std::string> converted_;
};

}  // namespace

std::unique_ptr<Workload> makeConversionWorkload(const std::string& master, std::uint32_t records,
                                                 std::uint64_t seed) {
  return std::make_unique<ConversionWorkload>(master, records, seed);
}

}  // namespace qbx::campaign
