// The crash and fault campaign: workloads run in forked children that are
// killed with SIGKILL at a write or flush, or meet a failing write, a short
// write, a full disk, a failing flush or a failing read; after each run every
// file is checked for integrity and read back as a reader and as a writer,
// and what it holds is compared with the committed states of a model.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qbx/campaign/io_faults.h"

namespace qbx::campaign {

struct CampaignOptions {
  // Where the runs' directories go; empty: /dev/shm when writable, else
  // $TMPDIR, else /tmp.
  std::string baseDir;
  std::uint64_t seed = 1;
  // 0: the short campaign (one round). Otherwise rounds with new seeds run
  // until at least this many kills were tried.
  std::uint64_t kills = 0;
  bool faults = true;               // the injected-fault sweeps
  std::uint64_t stride = 1;         // every stride-th n of a sweep (scaled-down runs)
  std::uint32_t randomKills = 20;   // per round, on the large conversion
  std::uint32_t largeRecords = 60;  // the large conversion's records
  std::vector<std::string> only;    // workload kinds to run (empty: all)
  bool keepFailures = false;        // keep the directory of a failing run
  std::FILE* out = nullptr;         // progress and findings (null: silent)
};

struct Figures {
  std::uint64_t killsTried = 0;
  std::uint64_t killsLanded = 0;  // the child died of the kill
  std::uint64_t faultsPlanned = 0;
  std::uint64_t faultsInjected = 0;  // the planned fault was carried out
  std::uint64_t faultsAbsorbed = 0;  // carried out, yet the whole work was done and is intact
  std::uint64_t filesChecked = 0;
  std::uint64_t filesDamaged = 0;
  std::uint64_t wrongStates = 0;
  std::uint64_t errorsSwallowed = 0;
  void add(const Figures& other);
};

struct Finding {
  std::string workload;
  FaultPlan plan;
  std::string detail;
};

struct CampaignResult {
  Figures figures;
  std::vector<Finding> findings;
  std::string setupError;  // a workload could not be made at all
  bool ok() const { return findings.empty() && setupError.empty(); }
};

CampaignResult runCampaign(const CampaignOptions& options);

// Runs one workload once with one plan and prints what it finds (the
// reproducer of a finding). kind is "records", "enciphered", "transaction"
// or "conversion"; size is its operations, transactions or records.
CampaignResult reproduce(const CampaignOptions& options, const std::string& kind,
                         std::uint64_t seed, std::uint32_t size, const FaultPlan& plan);

}  // namespace qbx::campaign
