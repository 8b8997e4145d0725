/*
 * Runs each workload in a forked child under one fault plan at a time and judges the files the
 * child leaves. A Runner makes a fresh directory per run, has the workload prepare it, forks a
 * child that installs the fault hooks and runs the work, and reads the child's step reports and
 * I/O counts back from a pipe before asking the workload to verify. A fault-free reference run
 * comes first for each workload: its counts bound how far the sweeps go, and the workload keeps
 * what a good result looks like. Figures and findings build up in the shared CampaignResult, and
 * summary prints each sweep's share as the difference from a snapshot taken before it.
 */
#include "qbx/campaign/campaign.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "workload.h"

namespace qbx::campaign {

namespace {

// A child that has not ended after this long is taken as hung: the largest
// workload takes well under a second without a sanitizer.
constexpr unsigned kChildAlarmSeconds = 120;
// The child's final record carries this as its step. It is written as three int32 values and read
// as a StepReport, so step and result must be StepReport's first two fields and its size must
// match.
constexpr std::int32_t kCountsRecord = -1;

// The campaign's own directory for one run, removed afterwards.
std::string makeRunDir(const std::string& base) {
  // mkdtemp fills in the XXXXXX in place, hence data(). An empty result tells callers to report a
  // setup error.
  std::string templ = base + "/qbx-campaign-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) return {};
  return templ;
}

std::string defaultBase() {
  // Prefers /dev/shm when it is writable, then TMPDIR when it is set and non-empty, and otherwise
  // /tmp.
  if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// Loops over partial writes and retries on EINTR. Any other error or a zero-byte write stops
// quietly, so the parent may receive a shortened stream.
void writeAll(int fd, const void* data, std::size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Returns only at end of file or on a read error. End of file arrives once the child, the only
// holder of the write end, has exited or been killed.
std::string readAll(int fd) {
  std::string data;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return data;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

// The child's side: the work under the fault plan, its steps and counts on
// the pipe. Never returns.
[[noreturn]] void childMain(Workload& workload, const std::string& dir, const FaultPlan& plan,
                            int fd) {
  ::alarm(kChildAlarmSeconds);
  // The exit code stays 126 when chdir fails. In that case no counts record is sent.
  int code = 126;
  // Changing into the run directory makes the workload's relative names, such as old.rcx, land
  // inside it.
  if (::chdir(dir.c_str()) == 0) {
    StepLog log(fd);
    installFaults(plan);
    code = workload.run(dir, log);
    const IoCounts counts = ioCounts();
    removeFaults();
    // The head's second value carries whether the planned fault fired. IoCounts follows it on the
    // pipe as raw bytes.
    const std::int32_t head[3] = {kCountsRecord, faultFired() ? 1 : 0, 0};
    writeAll(fd, head, sizeof head);
    writeAll(fd, &counts, sizeof counts);
  }
  ::_exit(code);
}

ChildOutcome runChild(Workload& workload, const std::string& dir, const FaultPlan& plan) {
  ChildOutcome outcome;
  int fds[2];
  // A pipe failure is reported as kOtherSignal without forking, so verify treats the run as a
  // failure.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    outcome.end = ChildOutcome::End::kOtherSignal;
    return outcome;
  }
  // Flushing first keeps output buffered in the parent from being copied into the child and
  // printed twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    childMain(workload, dir, plan, fds[1]);
  }
  ::close(fds[1]);
  // Draining the pipe before waitpid keeps a child that writes many step reports from blocking on
  // a full pipe while the parent waits.
  const std::string data = readAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  // Retries waitpid when a signal interrupts it. A failed fork (pid < 0) skips the wait and
  // becomes kOtherSignal.
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid < 0) {
    outcome.end = ChildOutcome::End::kOtherSignal;
  } else if (WIFEXITED(status)) {
    outcome.end = ChildOutcome::End::kExited;
    outcome.value = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
    outcome.end = ChildOutcome::End::kKilled;
    outcome.value = SIGKILL;
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    outcome.end = ChildOutcome::End::kHung;
    outcome.value = SIGALRM;
  } else {
    outcome.end = ChildOutcome::End::kOtherSignal;
    outcome.value = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  // Parses fixed-size reports up to the counts record. A trailing partial record, as left by a
  // child killed mid-write, is dropped by the size check.
  std::size_t at = 0;
  while (at + sizeof(StepReport) <= data.size()) {
    StepReport r;
    std::memcpy(&r, data.data() + at, sizeof r);
    at += sizeof r;
    if (r.step == kCountsRecord) {
      outcome.faultFired = r.result != 0;
      if (at + sizeof(IoCounts) <= data.size()) {
        std::memcpy(&outcome.counts, data.data() + at, sizeof outcome.counts);
        at += sizeof(IoCounts);
      }
      break;
    }
    outcome.steps.push_back(r);
    // The fired flag is also taken from each step, because a killed child never sends the counts
    // record.
    if (r.faultFired != 0) outcome.faultFired = true;
  }
  return outcome;
}

// Gives text such as "write-eio at write 5" for findings and the reproduce line.
std::string planText(const FaultPlan& plan) {
  return std::string(faultName(plan.kind)) + " at " + std::string(faultCounter(plan.kind)) + " " +
         std::to_string(plan.at);
}

bool isKill(FaultKind kind) { return kind == FaultKind::kKill || kind == FaultKind::kTornKill; }

// Holds the options and the result shared by all runs of one campaign, and the base directory
// chosen once for all of them.
class Runner {
 public:
  Runner(const CampaignOptions& options, CampaignResult& result)
      : options_(options),
        result_(result),
        base_(options.baseDir.empty() ? defaultBase() : options.baseDir) {}

  const std::string& base() const { return base_; }

  // One run; false when it found something wrong.
  bool runOnce(Workload& workload, const FaultPlan& plan, bool reference, Verdict* verdict,
               ChildOutcome* outcomeOut = nullptr) {
    // Each run gets its own fresh directory, so files from one fault plan never reach the next.
    const std::string dir = makeRunDir(base_);
    if (dir.empty()) {
      result_.setupError = "cannot make a directory in " + base_;
      return false;
    }
    workload.prepare(dir);
    const ChildOutcome outcome = runChild(workload, dir, plan);
    *verdict = workload.verify(dir, outcome, reference);
    if (outcomeOut != nullptr) *outcomeOut = outcome;

    Figures& f = result_.figures;
    if (isKill(plan.kind)) {
      ++f.killsTried;
      if (outcome.end == ChildOutcome::End::kKilled) ++f.killsLanded;
    } else if (plan.kind != FaultKind::kNone) {
      ++f.faultsPlanned;
      if (outcome.faultFired) ++f.faultsInjected;
      // Absorbed means the fault fired, yet no step reported a failure and verify found no
      // swallowed error and no wrong state.
      if (outcome.faultFired && outcome.failedStep() == 0 && !verdict->swallowed &&
          !verdict->wrongState) {
        ++f.faultsAbsorbed;
      }
    }
    f.filesChecked += static_cast<std::uint64_t>(verdict->filesChecked);
    f.filesDamaged += static_cast<std::uint64_t>(verdict->filesDamaged);
    if (verdict->wrongState) ++f.wrongStates;
    if (verdict->swallowed) ++f.errorsSwallowed;
    // Damaged files count as a finding even when the state itself was right.
    const bool bad = verdict->wrongState || verdict->swallowed || verdict->filesDamaged > 0;
    if (bad) {
      record(workload, plan,
             verdict->detail + (options_.keepFailures ? " (kept in " + dir + ")" : ""));
    }
    // A directory is kept only for a bad run with --keep. Removal errors are ignored.
    if (!bad || !options_.keepFailures) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
    return !bad;
  }

  void record(Workload& workload, const FaultPlan& plan, const std::string& detail) {
    result_.findings.push_back(Finding{std::string(workload.name()), plan, detail});
    if (options_.out != nullptr) {
      std::fprintf(options_.out, "FOUND %s, %s:%s\n", std::string(workload.name()).c_str(),
                   planText(plan).c_str(), detail.c_str());
    }
  }

  // The run without faults: its counts bound the sweeps. False when the
  // workload already fails without faults.
  bool reference(Workload& workload, IoCounts* counts) {
    Verdict v;
    ChildOutcome outcome;
    // An empty plan marks the run as fault-free, and reference=true lets the workload record the
    // good result.
    const bool good = runOnce(workload, FaultPlan{}, true, &v, &outcome);
    *counts = outcome.counts;
    return good;
  }

  // Every stride-th n of the kind's counter, in order.
  void sweep(Workload& workload, const IoCounts& counts, FaultKind kind) {
    const std::string_view counter = faultCounter(kind);
    // The bound is how many operations of this counter the reference made. For example, 40 writes
    // with stride 3 plans n = 1, 4, …, 40, which is 14 runs.
    const std::uint64_t last = counter == "event"   ? counts.events()
                               : counter == "flush" ? counts.flushes
                               : counter == "read"  ? counts.reads
                                                    : counts.writes;
    const Figures before = result_.figures;
    const std::size_t findingsBefore = result_.findings.size();
    // The highest state index seen so far in this sweep. -1 means none yet.
    long lastState = -1;
    for (std::uint64_t n = 1; n <= last; n += options_.stride) {
      Verdict v;
      const FaultPlan plan{kind, n};
      runOnce(workload, plan, false, &v);
      // For workloads whose states only move forward, a later kill must never leave an earlier
      // state. Kills at events 5 and 8 leaving states 3 and then 2 make a finding.
      if (isKill(kind) && workload.statesInOrder() && v.stateIndex >= 0) {
        if (v.stateIndex < lastState) {
          ++result_.figures.wrongStates;
          record(workload, plan,
                 " found an earlier state (" + std::to_string(v.stateIndex) +
                     ") than a kill before it (" + std::to_string(lastState) + ")");
        }
        lastState = std::max(lastState, v.stateIndex);
      }
    }
    summary(workload,
            std::string(faultName(kind)) + " every " +
                (options_.stride > 1 ? std::to_string(options_.stride) + "th " : "") +
                std::string(counter) + " of " + std::to_string(last),
            before, findingsBefore);
  }

  void randomKills(Workload& workload, const IoCounts& counts, std::uint32_t kills,
                   std::uint64_t seed) {
    const Figures before = result_.figures;
    const std::size_t findingsBefore = result_.findings.size();
    // xorshift64 started from seed × constant + 1, so seed 0 starts from state 1 and the same seed
    // repeats the same kills.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    // The events check stops the loop at once when the reference had no events, which also keeps
    // the modulo from dividing by zero.
    for (std::uint32_t i = 0; i < kills && counts.events() > 0; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      // Alternates plain and torn kills, each at an event in 1..events().
      const FaultPlan plan{i % 2 == 0 ? FaultKind::kKill : FaultKind::kTornKill,
                           1 + state % counts.events()};
      Verdict v;
      runOnce(workload, plan, false, &v);
    }
    summary(
        workload,
        std::to_string(kills) + " random kills over " + std::to_string(counts.events()) + " events",
        before, findingsBefore);
  }

  void summary(Workload& workload, const std::string& what, const Figures& before,
               std::size_t findingsBefore) {
    // With no output stream, summaries are skipped, though figures still build up.
    if (options_.out == nullptr) return;
    const Figures& f = result_.figures;
    std::fprintf(options_.out,
                 "%-34s %-36s kills %4llu (%4llu landed) faults %4llu (%4llu injected) "
                 "files %5llu damaged %llu wrong %llu swallowed %llu findings %zu\n",
                 std::string(workload.name()).c_str(), what.c_str(),
                 static_cast<unsigned long long>(f.killsTried - before.killsTried),
                 static_cast<unsigned long long>(f.killsLanded - before.killsLanded),
                 static_cast<unsigned long long>(f.faultsPlanned - before.faultsPlanned),
                 static_cast<unsigned long long>(f.faultsInjected - before.faultsInjected),
                 static_cast<unsigned long long>(f.filesChecked - before.filesChecked),
                 static_cast<unsigned long long>(f.filesDamaged - before.filesDamaged),
                 static_cast<unsigned long long>(f.wrongStates - before.wrongStates),
                 static_cast<unsigned long long>(f.errorsSwallowed - before.errorsSwallowed),
                 result_.findings.size() - findingsBefore);
    std::fflush(options_.out);
  }

 private:
  const CampaignOptions& options_;
  CampaignResult& result_;
  std::string base_;
};

// With no --only list every kind runs. Otherwise a kind runs only when it is named exactly.
bool wanted(const CampaignOptions& options, const std::string& kind) {
  if (options.only.empty()) return true;
  for (const std::string& k : options.only) {
    if (k == kind) return true;
  }
  return false;
}

constexpr FaultKind kFaultKinds[] = {FaultKind::kWriteFails, FaultKind::kWriteShort,
                                     FaultKind::kDiskFull, FaultKind::kFlushFails,
                                     FaultKind::kReadFails};

// Kills at every event (plain and torn) and, in the first round, every fault
// at every n.
void sweepAll(Runner& runner, Workload& workload, bool torn, bool faults) {
  // When the fault-free run already fails, every sweep for this workload is skipped. The failure
  // is already recorded as a finding.
  IoCounts counts;
  if (!runner.reference(workload, &counts)) return;
  runner.sweep(workload, counts, FaultKind::kKill);
  if (torn) runner.sweep(workload, counts, FaultKind::kTornKill);
  if (!faults) return;
  for (const FaultKind kind : kFaultKinds) runner.sweep(workload, counts, kind);
}

}  // namespace

void Figures::add(const Figures& o) {
  killsTried += o.killsTried;
  killsLanded += o.killsLanded;
  faultsPlanned += o.faultsPlanned;
  faultsInjected += o.faultsInjected;
  faultsAbsorbed += o.faultsAbsorbed;
  filesChecked += o.filesChecked;
  filesDamaged += o.filesDamaged;
  wrongStates += o.wrongStates;
  errorsSwallowed += o.errorsSwallowed;
}

CampaignResult runCampaign(const CampaignOptions& options) {
  CampaignResult result;
  Runner runner(options, result);
  // The master directory holds the conversion samples, shared by every conversion workload with
  // the same size and seed, and is removed at the end.
  const std::string master = makeRunDir(runner.base());
  if (master.empty()) {
    result.setupError = "cannot make a directory in " + runner.base();
    return result;
  }
  for (std::uint64_t round = 0;; ++round) {
    const std::uint64_t seed = options.seed + round;
    // Injected faults run only in the first round unless --kills asks for more rounds. Later
    // short-campaign rounds would not happen anyway.
    const bool faults = options.faults && (round == 0 || options.kills > 0);
    if (wanted(options, "records")) {
      sweepAll(runner, *makeRecordWorkload(seed, 8, ""), true, faults);
    }
    if (wanted(options, "transaction")) {
      sweepAll(runner, *makeTransactionWorkload(seed, 3), true, faults);
    }
    if (wanted(options, "enciphered")) {
      sweepAll(runner, *makeRecordWorkload(seed, 4, "Reel-Owner7"), false, faults);
    }
    if (wanted(options, "conversion")) {
      sweepAll(runner, *makeConversionWorkload(master, 3, seed), false, faults);
      if (options.randomKills > 0) {
        auto large = makeConversionWorkload(master, options.largeRecords, seed);
        IoCounts counts;
        if (runner.reference(*large, &counts)) {
          runner.randomKills(*large, counts, options.randomKills, seed);
        }
      }
    }
    // Stops after a setup error, after one round without --kills, once enough kills were tried, or
    // when a round tried no kills at all, which would otherwise loop forever.
    if (!result.setupError.empty() || options.kills == 0 ||
        result.figures.killsTried >= options.kills || result.figures.killsTried == 0) {
      break;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(master, ignored);
  return result;
}

CampaignResult reproduce(const CampaignOptions& options, const std::string& kind,
                         std::uint64_t seed, std::uint32_t size, const FaultPlan& plan) {
  CampaignResult result;
  Runner runner(options, result);
  const std::string master = makeRunDir(runner.base());
  std::unique_ptr<Workload> workload;
  // size means the record count for every kind except transaction, where it is passed as that
  // workload's size argument.
  if (kind == "records") workload = makeRecordWorkload(seed, static_cast<int>(size), "");
  if (kind == "enciphered") {
    workload = makeRecordWorkload(seed, static_cast<int>(size), "Reel-Owner7");
  }
  if (kind == "transaction") workload = makeTransactionWorkload(seed, static_cast<int>(size));
  if (kind == "conversion") workload = makeConversionWorkload(master, size, seed);
  // An unknown kind and a failed master directory are both reported as no workload.
  if (workload == nullptr || master.empty()) {
    result.setupError = "no workload " + kind;
  } else {
    IoCounts counts;
    // The reference run comes first so the workload knows the good result before the planned run
    // is judged.
    if (runner.reference(*workload, &counts)) {
      Verdict v;
      runner.runOnce(*workload, plan, false, &v);
      if (options.out != nullptr) {
        std::fprintf(options.out, "%s, %s: state %ld%s%s\n", std::string(workload->name()).c_str(),
                     planText(plan).c_str(), v.stateIndex, v.detail.empty() ? "" : ":",
                     v.detail.c_str());
      }
    }
  }
  std::error_code ignored;
  if (!master.empty()) std::filesystem::remove_all(master, ignored);
  return result;
}

}  // namespace qbx::campaign
