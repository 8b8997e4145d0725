/*
 * Puts counting hooks in place of the platform's pread, pwrite and fdatasync and injects the
 * planned fault when the matching counter reaches the planned number. installFaults resets the
 * plan, the counts and the flags before registering the hooks. removeFaults unregisters them and
 * clears the plan but keeps the counts, so ioCounts and faultFired can still report them
 * afterwards. Kill plans are checked against gCounts.events() right after each write or flush is
 * counted, and the process ends with SIGKILL, optionally after writing half of the buffer.
 */
#include "qbx/campaign/io_faults.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_hooks.h"

namespace qbx::campaign {

namespace {

// One thread does all the I/O of a campaign child; plain variables suffice.
FaultPlan gPlan;
IoCounts gCounts;
bool gFired = false;
// After a short write the next pwrite returns 0 without being counted, so a caller retrying the
// rest sees no progress.
bool gRefuseContinuation = false;  // after a short write: the rest gets 0 bytes

[[noreturn]] void killSelf() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);  // not reached
}

bool killsAt(std::uint64_t event) {
  return (gPlan.kind == FaultKind::kKill || gPlan.kind == FaultKind::kTornKill) &&
         event == gPlan.at;
}

ssize_t hookPread(int fd, void* buffer, std::size_t length, off_t offset) {
  // Every pread is counted, and a read fault fires only at exactly the planned read.
  const std::uint64_t n = ++gCounts.reads;
  if (gPlan.kind == FaultKind::kReadFails && n == gPlan.at) {
    gFired = true;
    errno = EIO;
    return -1;
  }
  return ::pread(fd, buffer, length, offset);
}

ssize_t hookPwrite(int fd, const void* buffer, std::size_t length, off_t offset) {
  if (gRefuseContinuation) {
    gRefuseContinuation = false;
    return 0;
  }
  const std::uint64_t n = ++gCounts.writes;
  // The kill is checked after counting but before the write happens. A torn kill first writes half
  // the buffer, so a 4096-byte write leaves 2048 bytes.
  if (killsAt(gCounts.events())) {
    if (gPlan.kind == FaultKind::kTornKill && length / 2 > 0) {
      (void)!::pwrite(fd, buffer, length / 2, offset);
    }
    killSelf();
  }
  switch (gPlan.kind) {
    case FaultKind::kWriteFails:
      if (n != gPlan.at) break;
      gFired = true;
      errno = EIO;
      return -1;
    case FaultKind::kDiskFull:
      // Disk full persists: every write from the planned one onward fails with ENOSPC.
      if (n < gPlan.at) break;
      gFired = true;
      errno = ENOSPC;
      return -1;
    case FaultKind::kWriteShort: {
      if (n != gPlan.at) break;
      gFired = true;
      gRefuseContinuation = true;
      // Writes half of the buffer, so 10 bytes become 5. A 1-byte write writes nothing and returns
      // 0.
      return length / 2 == 0 ? 0 : ::pwrite(fd, buffer, length / 2, offset);
    }
    default:
      break;
  }
  return ::pwrite(fd, buffer, length, offset);
}

int hookFdatasync(int fd) {
  const std::uint64_t n = ++gCounts.flushes;
  // The kill comes before the flush, so data from the writes before it may not have reached the
  // disk.
  if (killsAt(gCounts.events())) killSelf();
  if (gPlan.kind == FaultKind::kFlushFails && n == gPlan.at) {
    gFired = true;
    // As with a real failed fdatasync, the data may or may not be on the disk.
    (void)::fdatasync(fd);
    errno = EIO;
    return -1;
  }
  return ::fdatasync(fd);
}

// Truncation passes through uncounted, so it never carries a fault.
int hookFtruncate(int fd, off_t length) { return ::ftruncate(fd, length); }

const platform::IoHooks kHooks = {hookPread, hookPwrite, hookFdatasync, hookFtruncate};

}  // namespace

void installFaults(const FaultPlan& plan) {
  gPlan = plan;
  gCounts = IoCounts{};
  gFired = false;
  gRefuseContinuation = false;
  // State is reset before the hooks are registered, so no hooked call sees the previous plan or
  // counts.
  platform::setIoHooks(&kHooks);
}

void removeFaults() {
  platform::setIoHooks(nullptr);
  gPlan = FaultPlan{};
}

IoCounts ioCounts() { return gCounts; }
bool faultFired() { return gFired; }

std::string_view faultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kNone:
      return "none";
    case FaultKind::kKill:
      return "kill";
    case FaultKind::kTornKill:
      return "torn-kill";
    case FaultKind::kWriteFails:
      return "write-eio";
    case FaultKind::kWriteShort:
      return "short-write";
    case FaultKind::kDiskFull:
      return "disk-full";
    case FaultKind::kFlushFails:
      return "flush-eio";
    case FaultKind::kReadFails:
      return "read-eio";
  }
  return "?";
}

// Names the counter that a plan's at refers to. Sweeps use it to choose their bound, and planText
// uses it in messages.
std::string_view faultCounter(FaultKind kind) {
  switch (kind) {
    case FaultKind::kKill:
    case FaultKind::kTornKill:
      return "event";
    case FaultKind::kFlushFails:
      return "flush";
    case FaultKind::kReadFails:
      return "read";
    default:
      return "write";
  }
}

}  // namespace qbx::campaign
