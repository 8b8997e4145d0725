// qbx-campaign: the crash and injected-fault campaign (see campaign.h).
//
//   qbx-campaign [--kills N] [--seed S] [--no-faults] [--stride K]
//                [--random-kills N] [--large-records N] [--only KIND,...]
//                [--dir D] [--keep]
//   qbx-campaign --reproduce KIND --size N --fault NAME --at N [--seed S]
//
// Without --kills one round runs (the short campaign); with it, rounds with
// new seeds run until at least N kills were tried. KIND is records,
// transaction, enciphered or conversion. Exit status 0 when nothing was
// found, 1 when something was, 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qbx/campaign/campaign.h"

namespace {

using namespace qbx::campaign;

// Writes the message and the usage text to stderr and returns 2, the usage-error exit status, so
// any parsing branch can return its result straight from main.
int usage(const std::string& message) {
  std::fprintf(stderr, "qbx-campaign: %s\n", message.c_str());
  std::fprintf(stderr,
               "usage: qbx-campaign [--kills N] [--seed S] [--no-faults] [--stride K]\n"
               "                    [--random-kills N] [--large-records N] [--only KIND,...]\n"
               "                    [--dir D] [--keep]\n"
               "       qbx-campaign --reproduce KIND --size N --fault NAME --at N [--seed S]\n");
  return 2;
}

// Succeeds only when strtoull consumes the whole text, so "12x" fails. Null (a flag given as the
// last argument) and "" are refused before parsing.
bool number(const char* text, std::uint64_t* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  *value = std::strtoull(text, &end, 10);
  return *end == '\0';
}

// Maps a name back to its kind by comparing it with faultName of each listed kind. kNone is not in
// the list, so "--fault none" is refused as unknown.
bool faultByName(std::string_view name, FaultKind* kind) {
  for (const FaultKind k :
       {FaultKind::kKill, FaultKind::kTornKill, FaultKind::kWriteFails, FaultKind::kWriteShort,
        FaultKind::kDiskFull, FaultKind::kFlushFails, FaultKind::kReadFails}) {
    if (faultName(k) == name) {
      *kind = k;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  CampaignOptions options;
  options.out = stdout;
  std::string reproduceKind;
  std::uint64_t size = 0;
  FaultPlan plan;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // value is the next argument, or null when arg is the last one. An option moves i past its
    // value only after accepting it.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    std::uint64_t n = 0;
    // Parses value into out and advances past it only on success, so a flag with a missing or
    // non-numeric value ends in a usage error.
    auto numeric = [&](std::uint64_t* out) {
      if (!number(value, out)) return false;
      ++i;
      return true;
    };
    if (arg == "--kills") {
      if (!numeric(&options.kills)) return usage("--kills needs a number");
    } else if (arg == "--seed") {
      if (!numeric(&options.seed)) return usage("--seed needs a number");
    } else if (arg == "--stride") {
      // A stride of 0 is refused because each sweep adds the stride to n on every step and would
      // never move forward.
      if (!numeric(&options.stride) || options.stride == 0) return usage("--stride needs a number");
    } else if (arg == "--random-kills") {
      if (!numeric(&n)) return usage("--random-kills needs a number");
      options.randomKills = static_cast<std::uint32_t>(n);
    } else if (arg == "--large-records") {
      // Zero records is refused for the large conversion used by the random kills.
      if (!numeric(&n) || n == 0) return usage("--large-records needs a number");
      options.largeRecords = static_cast<std::uint32_t>(n);
    } else if (arg == "--no-faults") {
      options.faults = false;
    } else if (arg == "--keep") {
      options.keepFailures = true;
    } else if (arg == "--dir" && value != nullptr) {
      options.baseDir = value;
      ++i;
    } else if (arg == "--only" && value != nullptr) {
      std::string_view list = value;
      ++i;
      // Splits on commas: "a,,b" gives "a", "" and "b", while a trailing comma adds nothing,
      // because the remainder after it is empty and ends the loop.
      while (!list.empty()) {
        const std::size_t comma = list.find(',');
        options.only.emplace_back(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      }
    } else if (arg == "--reproduce" && value != nullptr) {
      reproduceKind = value;
      ++i;
    } else if (arg == "--size") {
      if (!numeric(&size)) return usage("--size needs a number");
    } else if (arg == "--fault" && value != nullptr) {
      if (!faultByName(value, &plan.kind)) return usage("unknown fault " + std::string(value));
      ++i;
    } else if (arg == "--at") {
      if (!numeric(&plan.at)) return usage("--at needs a number");
    } else {
      return usage("unknown argument " + std::string(arg));
    }
  }

  CampaignResult result;
  if (!reproduceKind.empty()) {
    // Each of the three must have been given. Zero for --at can never fire, because the hooks
    // count operations from 1.
    if (size == 0 || plan.kind == FaultKind::kNone || plan.at == 0) {
      return usage("--reproduce needs --size, --fault and --at");
    }
    // The seed goes in both as a separate argument and inside options, so the reproduced run uses
    // the same seed as the campaign round that is being repeated.
    result =
        reproduce(options, reproduceKind, options.seed, static_cast<std::uint32_t>(size), plan);
  } else {
    result = runCampaign(options);
  }
  // Setup failures, such as no run directory or an unknown workload, exit with 2 like usage
  // errors, so they are not mistaken for findings.
  if (!result.setupError.empty()) {
    std::fprintf(stderr, "qbx-campaign: %s\n", result.setupError.c_str());
    return 2;
  }
  const Figures& f = result.figures;
  std::printf(
      "total: kills tried %llu, landed %llu; faults planned %llu, injected %llu, absorbed %llu; "
      "files checked %llu, damaged %llu; wrong states %llu; errors reported as success %llu\n",
      static_cast<unsigned long long>(f.killsTried), static_cast<unsigned long long>(f.killsLanded),
      static_cast<unsigned long long>(f.faultsPlanned),
      static_cast<unsigned long long>(f.faultsInjected),
      static_cast<unsigned long long>(f.faultsAbsorbed),
      static_cast<unsigned long long>(f.filesChecked),
      static_cast<unsigned long long>(f.filesDamaged),
      static_cast<unsigned long long>(f.wrongStates),
      static_cast<unsigned long long>(f.errorsSwallowed));
  // Exit status 1 means at least one finding, whatever the totals above show.
  return result.findings.empty() ? 0 : 1;
}
