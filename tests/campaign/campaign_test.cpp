// The short crash and fault campaign, one test per workload: every kill
// point (plain and torn) and every injected fault of a small run, each
// judged against the workload's committed states. Sanitizer builds visit
// every third point.
#include "qbx/campaign/campaign.h"

#include <gtest/gtest.h>

#include <string>

namespace qbx::campaign {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kStride = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::uint64_t kStride = 3;
#else
constexpr std::uint64_t kStride = 1;
#endif
#else
constexpr std::uint64_t kStride = 1;
#endif

class ShortCampaign : public ::testing::TestWithParam<const char*> {};

TEST_P(ShortCampaign, EveryKillAndFaultLeavesACommittedState) {
  CampaignOptions options;
  options.only = {GetParam()};
  options.stride = kStride;
  options.randomKills = kStride == 1 ? 20 : 6;
  options.largeRecords = kStride == 1 ? 60 : 20;
  options.out = stdout;
  const CampaignResult result = runCampaign(options);
  ASSERT_TRUE(result.setupError.empty()) << result.setupError;
  for (const Finding& f : result.findings) {
    ADD_FAILURE() << f.workload << ", " << faultName(f.plan.kind) << " at " << f.plan.at << ":"
                  << f.detail;
  }
  // Every kill lands: the workloads are deterministic, so the n-th event of
  // the run without faults comes again.
  EXPECT_GT(result.figures.killsTried, 0u);
  EXPECT_EQ(result.figures.killsLanded, result.figures.killsTried);
  EXPECT_GT(result.figures.faultsInjected, 0u);
}

INSTANTIATE_TEST_SUITE_P(Workloads, ShortCampaign,
                         ::testing::Values("records", "transaction", "enciphered", "conversion"));

}  // namespace
}  // namespace qbx::campaign
