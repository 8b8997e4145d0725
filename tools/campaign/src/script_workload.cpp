// The record and transaction workloads: a script of steps made from a seed,
// each step one committed change (or one transaction), carried out through
// the driver in the child and applied to a model in the parent. The model
// holds every committed state; a file left by a child whose step k was in
// progress must hold state k - 1 or state k, and every file must hold the
// same one.
#include <unistd.h>

#include <optional>

#include "observe.h"
#include "qbx/campaign/io_faults.h"
#include "record_file.h"
#include "workload.h"

namespace qbx::campaign {

namespace {

using fileaccess::DriverOp;

// The open mode passed with kOpen when a file is created.
constexpr std::int32_t kReadWriteDenyWrite = 0x22;

// splitmix64: the same numbers on every platform for the same seed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The result is the remainder by bound, so below(6) gives 0 to 5; bound must not be 0, which is
  // why randomOp asks for an index only when the file has records.
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }

 private:
  std::uint64_t state_;
};

struct Op {
  enum class Kind { kAdd, kPut, kDelete };
  Kind kind = Kind::kAdd;
  int file = 0;
  // The index counts from 0, so 0 is the record with the lowest record number.
  int index = 0;  // kPut, kDelete: the record's place in record-number order
  RecordImage image;
};

// kSingle carries exactly one op, while kCommit and kRollback carry the ops of one transaction.
struct Step {
  enum class Kind { kCreate, kSingle, kCommit, kRollback };
  Kind kind = Kind::kSingle;
  int file = 0;  // kCreate
  std::vector<Op> ops;
};

// One file of the model: nullopt before it is created.
using FileState = std::optional<std::vector<RecordImage>>;
using State = std::vector<FileState>;

// The file must already exist in the state, since the optional is dereferenced. An add goes at the
// end, matching the record-number order in which files are observed.
void applyOp(State& state, const Op& op) {
  std::vector<RecordImage>& records = *state[static_cast<std::size_t>(op.file)];
  switch (op.kind) {
    case Op::Kind::kAdd:
      records.push_back(op.image);
      break;
    case Op::Kind::kPut:
      records[static_cast<std::size_t>(op.index)] = op.image;
      break;
    case Op::Kind::kDelete:
      records.erase(records.begin() + op.index);
      break;
  }
}

struct FileDecl {
  std::string name;
  std::string owner;
};

class ScriptWorkload final : public Workload {
 public:
  ScriptWorkload(std::string label, std::vector<FileDecl> files, std::uint64_t seed)
      : label_(std::move(label)), files_(std::move(files)), random_(seed) {
    // states_[0] is the state before any step: every file nullopt, so states_[k] is the state
    // after step k.
    states_.push_back(State(files_.size()));
  }

  std::string_view name() const override { return label_; }

  // Building the script: each call adds one step and the state after it.
  void create(int file) {
    Step step{Step::Kind::kCreate, file, {}};
    State next = states_.back();
    next[static_cast<std::size_t>(file)] = std::vector<RecordImage>{};
    push(std::move(step), std::move(next));
  }
  void single(const Op& op) {
    State next = states_.back();
    applyOp(next, op);
    push(Step{Step::Kind::kSingle, 0, std::vector<Op>(1, op)}, std::move(next));
  }
  void transaction(std::vector<Op> ops, bool commit) {
    State next = states_.back();
    // A rolled-back transaction is still a step, and the state after it equals the one before.
    if (commit) {
      for (const Op& op : ops) applyOp(next, op);
    }
    push(Step{commit ? Step::Kind::kCommit : Step::Kind::kRollback, 0, std::move(ops)},
         std::move(next));
  }

  // A random change of file f against the state the script has reached
  // (with later ops of the same transaction applied to scratch).
  Op randomOp(int file, const State& scratch) {
    // The file must have been created in scratch.
    const auto& records = *scratch[static_cast<std::size_t>(file)];
    Op op;
    op.file = file;
    const std::uint32_t roll = random_.below(100);
    // An empty file always gets an add. Otherwise the roll (0 to 99) gives an add below 45, a put
    // from 45 to 74 and a delete from 75 on.
    if (records.empty() || roll < 45) {
      op.kind = Op::Kind::kAdd;
    } else if (roll < 75) {
      op.kind = Op::Kind::kPut;
    } else {
      op.kind = Op::Kind::kDelete;
    }
    if (op.kind != Op::Kind::kAdd) {
      op.index = static_cast<int>(random_.below(static_cast<std::uint32_t>(records.size())));
    }
    if (op.kind != Op::Kind::kDelete) {
      // Names are never used twice: the name key is unique.
      op.image.name = "M" + std::to_string(++names_);
      // Numbers are drawn from 0 to 5 only, so the DUP number key soon holds duplicates.
      op.image.number = static_cast<std::int32_t>(random_.below(6));
      // The lengths include both sides of 256 and the full 700 characters.
      static constexpr std::uint32_t kMemoLengths[] = {0, 7, 255, 256, 257, 700};
      const std::uint32_t length = kMemoLengths[random_.below(6)];
      for (std::uint32_t i = 0; i < length; ++i) {
        op.image.memo += static_cast<char>('a' + (random_.below(26)));
      }
      if (!op.image.memo.empty()) op.image.memo.back() = 'z';  // no trailing space
    }
    return op;
  }
  const State& lastState() const { return states_.back(); }

  void prepare(const std::string&) override {}

  int run(const std::string& dir, StepLog& log) override {
    // A file's slot is filled by its create step; destroying the pointers closes the files.
    std::vector<std::unique_ptr<RecordFile>> open(files_.size());
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      const int result = carryOut(steps_[i], dir, open);
      // Each step is reported with its number from 1 before the next starts. The first failure
      // ends the run, yet run still returns 0, so the error reaches the parent only through the
      // log.
      log.report(static_cast<int>(i + 1), result);
      if (result != 0) break;
    }
    return 0;  // the files close as open goes away
  }

  Verdict verify(const std::string& dir, const ChildOutcome& outcome, bool reference) override;

 private:
  void push(Step step, State state) {
    steps_.push_back(std::move(step));
    states_.push_back(std::move(state));
  }

  // Goes to the start, then takes index + 1 next calls to land on the record at that place in
  // record-number order; for example, index 2 takes three kNext calls.
  static int positionAt(RecordFile& file, int index) {
    if (const int error = file.call(DriverOp::kSetFile); error != 0) return error;
    for (int i = 0; i <= index; ++i) {
      if (const int error = file.call(DriverOp::kNext); error != 0) return error;
    }
    return 0;
  }

  static int carryOutOp(const Op& op, std::vector<std::unique_ptr<RecordFile>>& open) {
    RecordFile& file = *open[static_cast<std::size_t>(op.file)];
    switch (op.kind) {
      case Op::Kind::kAdd:
        file.setRecord(op.image);
        return file.call(DriverOp::kAdd);
      case Op::Kind::kPut:
        // Put and delete act on the current record, so the file is positioned first.
        if (const int error = positionAt(file, op.index); error != 0) return error;
        file.setRecord(op.image);
        return file.call(DriverOp::kPut);
      case Op::Kind::kDelete:
        if (const int error = positionAt(file, op.index); error != 0) return error;
        return file.call(DriverOp::kDelete);
    }
    return -1;
  }

  int carryOut(const Step& step, const std::string& dir,
               std::vector<std::unique_ptr<RecordFile>>& open) {
    switch (step.kind) {
      case Step::Kind::kCreate: {
        const FileDecl& decl = files_[static_cast<std::size_t>(step.file)];
        // The last argument sets the create attribute on the block before kCreate and kOpen are
        // called.
        auto file = std::make_unique<RecordFile>(dir + "/" + decl.name, decl.owner, true);
        if (const int error = file->call(DriverOp::kCreate); error != 0) return error;
        if (const int error = file->call(DriverOp::kOpen, kReadWriteDenyWrite); error != 0) {
          return error;
        }
        // The file is kept only after both calls succeed; on failure it is destroyed here, and
        // closed if it had been attached.
        open[static_cast<std::size_t>(step.file)] = std::move(file);
        return 0;
      }
      case Step::Kind::kSingle:
        return carryOutOp(step.ops.front(), open);
      case Step::Kind::kCommit:
      case Step::Kind::kRollback: {
        // Every slot is dereferenced, so all files must have been created by earlier steps, as the
        // transaction workload's script ensures.
        for (auto& file : open) {
          if (const int error = file->call(DriverOp::kLogout); error != 0) return error;
        }
        int result = 0;
        for (const Op& op : step.ops) {
          if ((result = carryOutOp(op, open)) != 0) break;
        }
        // A failed op turns a planned commit into a rollback.
        const bool commit = result == 0 && step.kind == Step::Kind::kCommit;
        // Every member ends its part of the transaction; the first call
        // commits or rolls back all of them.
        for (auto& file : open) {
          const int error = file->call(commit ? DriverOp::kCommit : DriverOp::kRollback);
          // The step's result is the first error, whether from an op or from an ending call.
          if (result == 0) result = error;
        }
        return result;
      }
    }
    return -1;
  }

  std::string label_;
  std::vector<FileDecl> files_;
  Random random_;
  int names_ = 0;
  std::vector<Step> steps_;
  std::vector<State> states_;  // states_[k]: after step k
};

// A file not yet created may be absent or hold no table. A created one must hold the same count of
// records, each matching the name, a NUL byte, the decimal number, a NUL byte and then the memo.
bool matches(const FileState& expected, const Observation& obs) {
  if (!expected.has_value()) {
    return obs.kind == Observation::Kind::kAbsent || obs.kind == Observation::Kind::kNoTable;
  }
  if (obs.kind != Observation::Kind::kRecords || obs.records.size() != expected->size()) {
    return false;
  }
  for (std::size_t i = 0; i < expected->size(); ++i) {
    const RecordImage& r = (*expected)[i];
    std::string image = r.name;
    image += '\0';
    image += std::to_string(r.number);
    image += '\0';
    image += r.memo;
    if (obs.records[i] != image) return false;
  }
  return true;
}

Verdict ScriptWorkload::verify(const std::string& dir, const ChildOutcome& outcome,
                               bool reference) {
  Verdict v;
  // A kill is the planned way for a child to end, so it is not listed here; a hang, another signal
  // or a non-zero exit is judged a wrong state at once.
  if (outcome.end == ChildOutcome::End::kHung || outcome.end == ChildOutcome::End::kOtherSignal ||
      (outcome.end == ChildOutcome::End::kExited && outcome.value != 0)) {
    v.wrongState = true;
    v.detail = outcome.end == ChildOutcome::End::kHung ? "the child hung"
               : outcome.end == ChildOutcome::End::kOtherSignal
                   ? "the child died of signal " + std::to_string(outcome.value)
                   : "the child exited with " + std::to_string(outcome.value);
    return v;
  }
  const int done = outcome.stepsDone();
  std::vector<int> candidates = {done};
  // After a kill or a failed step, the next step may have committed too. For example, if steps 1
  // to 3 succeed and step 4 fails, states 3 and 4 are both candidates.
  const bool inProgress = outcome.end == ChildOutcome::End::kKilled || outcome.failedStep() != 0;
  if (inProgress && done < static_cast<int>(steps_.size())) candidates.push_back(done + 1);
  // The run without faults must reach the end of the script.
  if (reference && done != static_cast<int>(steps_.size())) {
    v.wrongState = true;
    v.detail = "the run without faults stopped at step " + std::to_string(done + 1) + " with " +
               std::to_string(outcome.failedStep() != 0
                                  ? outcome.steps[static_cast<std::size_t>(done)].result
                                  : 0);
    return v;
  }
  // The step that carried out the fault must not have reported success.
  for (const StepReport& r : outcome.steps) {
    if (r.faultFired != 0) {
      if (r.result == 0) {
        v.swallowed = true;
        v.detail = "step " + std::to_string(r.step) + " reported success after the fault";
      }
      break;
    }
  }

  std::vector<Observation> readers;
  std::vector<Observation> writers;
  for (const FileDecl& decl : files_) {
    const std::string path = dir + "/" + decl.name;
    if (::access(path.c_str(), F_OK) == 0) {
      ++v.filesChecked;
      // The file is checked before and after the two observations, because the writer's first
      // access may complete or drop a pending log.
      const IntegrityResult before = checkIntegrity(path, decl.owner);
      readers.push_back(observeRecordFile(path, decl.owner, false));
      writers.push_back(observeRecordFile(path, decl.owner, true));
      const IntegrityResult after = checkIntegrity(path, decl.owner);
      if (!before.clean() || !after.clean()) {
        ++v.filesDamaged;
        // A damaged file before observation is reported as such; otherwise the damage appeared
        // after recovery.
        const IntegrityResult& bad = before.clean() ? after : before;
        v.detail +=
            " " + decl.name + " damaged" + (before.clean() ? " after recovery" : "") + ": " +
            (bad.openError != 0 ? "check cannot open it, error " + std::to_string(bad.openError)
                                : bad.firstProblem);
      }
    } else {
      readers.push_back(Observation{});
      writers.push_back(Observation{});
    }
  }
  // The transaction control file is checked with no password and never observed.
  const std::string tcf = dir + "/quillbox.tcf";
  if (::access(tcf.c_str(), F_OK) == 0) {
    ++v.filesChecked;
    const IntegrityResult check = checkIntegrity(tcf, "");
    if (!check.clean()) {
      ++v.filesDamaged;
      v.detail += " quillbox.tcf damaged: " + check.firstProblem;
    }
  }

  // The first candidate whose state every file shows, to the reader and the writer alike, is the
  // state found.
  for (const int k : candidates) {
    bool all = true;
    for (std::size_t f = 0; f < files_.size() && all; ++f) {
      const FileState& expected = states_[static_cast<std::size_t>(k)][f];
      all = matches(expected, readers[f]) && matches(expected, writers[f]);
    }
    if (all) {
      v.stateIndex = k;
      return v;
    }
  }
  v.wrongState = true;
  std::string found;
  for (std::size_t f = 0; f < files_.size(); ++f) {
    found += " " + files_[f].name + ": reader " + readers[f].describe() + ", writer " +
             writers[f].describe() + ";";
  }
  // The text names both candidates when a step was in progress.
  v.detail += " state after step " + std::to_string(done) +
              (candidates.size() > 1 ? " or " + std::to_string(done + 1) : "") +
              " expected, found" + found;
  return v;
}

}  // namespace

std::unique_ptr<Workload> makeRecordWorkload(std::uint64_t seed, int operations,
                                             const std::string& owner) {
  auto w = std::make_unique<ScriptWorkload>(
      std::string(owner.empty() ? "records" : "enciphered") + "(seed " + std::to_string(seed) + ")",
      std::vector<FileDecl>{{"DATA.QBX", owner}}, seed);
  // The only file is created as step 1, so each random op that follows is one step.
  w->create(0);
  for (int i = 0; i < operations; ++i) w->single(w->randomOp(0, w->lastState()));
  return w;
}

std::unique_ptr<Workload> makeTransactionWorkload(std::uint64_t seed, int transactions) {
  auto w =
      std::make_unique<ScriptWorkload>("transaction(seed " + std::to_string(seed) + ")",
                                       std::vector<FileDecl>{{"A.QBX", ""}, {"B.QBX", ""}}, seed);
  w->create(0);
  w->create(1);
  w->single(w->randomOp(0, w->lastState()));
  w->single(w->randomOp(1, w->lastState()));
  // A second generator with a seed derived from the workload's seed chooses files and outcomes,
  // leaving the ops' own draws apart.
  Random choice(seed ^ 0x5A5A5A5Aull);
  for (int t = 0; t < transactions; ++t) {
    // Both files change, so that the commit is a two-file commit.
    State scratch = w->lastState();
    std::vector<Op> ops;
    // Each transaction changes file 0, then file 1, then one of them at random.
    for (const int file : {0, 1, static_cast<int>(choice.below(2))}) {
      ops.push_back(w->randomOp(file, scratch));
      // Applying each op to scratch lets the next op of the same transaction see its effect, for
      // example a put at an index that an earlier add has made valid.
      applyOp(scratch, ops.back());
    }
    // The last transaction always commits; the others roll back one time in four.
    w->transaction(std::move(ops), t + 1 == transactions || choice.below(4) != 0);
  }
  return w;
}

}  // namespace qbx::campaign
