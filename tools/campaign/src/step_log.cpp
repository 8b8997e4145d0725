/*
 * Passes step reports from the child to the parent as raw StepReport structures written to a
 * descriptor, and reads the list the parent received: stepsDone counts the leading successes, and
 * failedStep gives the number of the first step that failed.
 */
#include <unistd.h>

#include <cerrno>

#include "workload.h"

namespace qbx::campaign {

void StepLog::report(int step, int result) {
  const StepReport r{step, result, faultFired() ? 1 : 0};
  const char* p = reinterpret_cast<const char*>(&r);
  std::size_t left = sizeof r;
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A write error or a zero-byte write ends the report silently.
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

int ChildOutcome::stepsDone() const {
  int done = 0;
  for (const StepReport& r : steps) {
    if (r.result != 0) break;
    ++done;
  }
  return done;
}

int ChildOutcome::failedStep() const {
  for (const StepReport& r : steps) {
    if (r.result != 0) return r.step;
  }
  return 0;
}

}  // namespace qbx::campaign
