// The campaign's own fault layer over the platform's disk-file calls
// (platform::setIoHooks). Installed in a forked child only, it counts the
// reads, writes and flushes of every disk file of the process and carries out
// one planned fault. Kills count writes and flushes together as one sequence
// of events, so that one number n names every point at which a file's bytes
// or their durability change.
#pragma once

#include <cstdint>
#include <string_view>

namespace qbx::campaign {

enum class FaultKind {
  kNone,
  kKill,        // SIGKILL before the n-th write or flush
  kTornKill,    // at the n-th write: half of its bytes stored, then SIGKILL
  kWriteFails,  // the n-th write fails with EIO, writing nothing
  kWriteShort,  // the n-th write stores half of its bytes; the rest is refused
  kDiskFull,    // every write from the n-th on fails with ENOSPC
  kFlushFails,  // the n-th flush fails with EIO
  kReadFails,   // the n-th read fails with EIO
};

struct FaultPlan {
  FaultKind kind = FaultKind::kNone;
  std::uint64_t at = 0;  // counted from 1
};

struct IoCounts {
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::uint64_t flushes = 0;
  std::uint64_t events() const { return writes + flushes; }
};

// Installs the hooks with the plan; the counters start at 0.
void installFaults(const FaultPlan& plan);
// Restores the real calls.
void removeFaults();

IoCounts ioCounts();
// True once the planned fault (other than a kill) has been carried out.
bool faultFired();

std::string_view faultName(FaultKind kind);
// The counter a fault's number counts: "event", "write", "flush" or "read".
std::string_view faultCounter(FaultKind kind);

}  // namespace qbx::campaign
