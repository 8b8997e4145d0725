/*
 * Reads a file back the way the program under test would and reduces it to an Observation: no
 * file, no table, an error code, or the list of record images in NEXT order. Each reader opens the
 * file read-only or read-write through the driver, sets the file, and walks it with readAll.
 * checkIntegrity runs the inspector over the file and keeps only the first problem. Workloads
 * compare these Observations with the ones from their reference runs.
 */
#include "observe.h"

#include <sys/stat.h>

#include "fileaccess/call.h"
#include "fileaccess/error_state.h"
#include "qbx/driver/driver_entry.h"
#include "qbx/inspector/integrity_check.h"
#include "record_file.h"

namespace qbx::campaign {

namespace {

using fileaccess::DriverOp;

constexpr std::int32_t kReadOnlyDenyNone = 0x40;
constexpr std::int32_t kReadWriteDenyWrite = 0x22;
constexpr int kFileNotFound = 2;
// NEXT returns this code at the end of the records, which readAll treats as a normal end.
constexpr int kRecordNotAvailable = 33;
// A loop bound far above any workload's records: a damaged file that keeps
// answering NEXT must not keep the campaign reading.
constexpr std::size_t kMaxRecords = 1u << 20;

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// NUL separators keep fields from running together, so ("ab", 1, "") and ("a", 1, "b") give
// different images.
std::string imageOf(const RecordImage& r) {
  std::string s = r.name;
  s += '\0';
  s += std::to_string(r.number);
  s += '\0';
  s += r.memo;
  return s;
}

class CollectingSink final : public inspector::CheckSink {
 public:
  void problem(std::string_view text) override {
    // Only the first problem is kept for messages. The count comes from the inspector's summary.
    if (first.empty()) first = std::string(text);
  }
  void note(std::string_view) override {}
  std::string first;
};

// Reads every record through a NEXT loop; next() makes one call and gives
// ERRORCODE, take() the current record's image.
template <typename Next, typename Take>
void readAll(Observation& obs, Next next, Take take) {
  obs.kind = Observation::Kind::kRecords;
  // Allows one more call than kMaxRecords. If that call still returns a record, the observation
  // becomes kError with error -1.
  for (std::size_t i = 0; i <= kMaxRecords; ++i) {
    const int error = next();
    if (error == kRecordNotAvailable) return;
    if (error != 0 || i == kMaxRecords) {
      obs.kind = Observation::Kind::kError;
      obs.error = error != 0 ? error : -1;
      return;
    }
    obs.records.push_back(take());
  }
}

// A failed open on a missing file leaves the default Observation. File-not-found on an existing
// file means no table, and any other code is an error.
Observation opened(const std::string& path, int openError) {
  Observation obs;
  if (!exists(path)) return obs;
  obs.kind = openError == kFileNotFound ? Observation::Kind::kNoTable : Observation::Kind::kError;
  obs.error = openError;
  return obs;
}

}  // namespace

std::string Observation::describe() const {
  switch (kind) {
    case Kind::kAbsent:
      return "no file";
    case Kind::kNoTable:
      return "no table";
    case Kind::kError:
      return "error " + std::to_string(error);
    case Kind::kRecords:
      return std::to_string(records.size()) + " records";
  }
  return "?";
}

IntegrityResult checkIntegrity(const std::string& path, const std::string& password) {
  IntegrityResult result;
  CollectingSink sink;
  inspector::CheckSummary summary;
  result.openError = inspector::checkFile(path, password, sink, &summary);
  result.problems = summary.problems;
  result.firstProblem = sink.first;
  return result;
}

Observation observeRecordFile(const std::string& path, const std::string& owner, bool writer) {
  RecordFile file(path, owner, false);
  if (const int error =
          file.call(DriverOp::kOpen, writer ? kReadWriteDenyWrite : kReadOnlyDenyNone);
      error != 0) {
    return opened(path, error);
  }
  Observation obs;
  if (const int error = file.call(DriverOp::kSetFile); error != 0) {
    obs.kind = Observation::Kind::kError;
    obs.error = error;
    return obs;
  }
  readAll(
      obs, [&] { return file.call(DriverOp::kNext); }, [&] { return imageOf(file.record()); });
  return obs;
}

Observation observeCatalogue(const std::string& path, convert23::Layout layout, bool writer) {
  convert23::CatalogueFile file(layout, 0);
  file.block().driverEntry = &driver::DriverEntry;
  // A name the catalogue refuses is reported as a fixed error 45, without touching the driver.
  if (!file.setName(path)) return Observation{Observation::Kind::kError, 45, {}};
  auto call = [&](DriverOp op, std::intptr_t arg = 0) {
    // Clearing the error before each call makes ERRORCODE reflect only this call.
    fileaccess::clearError();
    static_cast<void>(fileaccess::Call(op, file.block(), arg));
    return fileaccess::ERRORCODE();
  };
  Observation obs;
  if (const int error = call(DriverOp::kOpen, writer ? kReadWriteDenyWrite : kReadOnlyDenyNone);
      error != 0) {
    return opened(path, error);
  }
  if (const int error = call(DriverOp::kSetFile); error != 0) {
    obs.kind = Observation::Kind::kError;
    obs.error = error;
  } else {
    readAll(
        obs, [&] { return call(DriverOp::kNext); },
        [&] {
          const auto bytes = file.record();
          return std::string(bytes.begin(), bytes.end());
        });
  }
  // The catalogue is closed whatever the read gave, and the close's own error is ignored.
  static_cast<void>(call(DriverOp::kClose));
  return obs;
}

}  // namespace qbx::campaign
