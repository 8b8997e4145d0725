// What a file holds after a run, read back through the engine as a later
// program would: the integrity check of the whole file, then its records in
// record-number order, read once as a reader (which only reads through a
// pending log) and once as a writer (whose first access completes or drops
// it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert23/catalogue_file.h"

namespace qbx::campaign {

struct Observation {
  enum class Kind {
    kAbsent,   // no such file
    kNoTable,  // the file exists, the table does not (created, never committed)
    kError,    // the table could not be opened or read: error
    kRecords,  // records, in record-number order
  };
  Kind kind = Kind::kAbsent;
  int error = 0;
  std::vector<std::string> records;  // one comparable image per record

  bool operator==(const Observation&) const = default;
  std::string describe() const;
};

struct IntegrityResult {
  int openError = 0;  // the check could not open the file at all
  std::uint64_t problems = 0;
  std::string firstProblem;
  bool clean() const { return openError == 0 && problems == 0; }
};

// The full integrity check of the inspector (nothing is written).
IntegrityResult checkIntegrity(const std::string& path, const std::string& password);

// Reads the campaign's record file (record_file.h) with its owner text.
Observation observeRecordFile(const std::string& path, const std::string& owner, bool writer);
// Reads a catalogue under one of its two layouts; a record is its raw image.
Observation observeCatalogue(const std::string& path, convert23::Layout layout, bool writer);

}  // namespace qbx::campaign
