#include "sound/live/pulse/underflow_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int64_t MS = 1'000'000;
constexpr int64_t STEP_AFTER_NS = 2'100 * MS;

// One thing a server tells, at a time in ms: its word that the stream ran dry, or a request that
// came that late (-1: in time) and whose time jumped that far.
struct Told {
  double atMs;
  bool underflow;
  double lateMs = -1;
  double jumpMs = 0;
};
Told Underflow(double atMs) { return {atMs, true}; }
Told Request(double atMs, double lateMs = -1, double jumpMs = 0) { return {atMs, false, lateMs, jumpMs}; }

sound::Gaps Count(const std::vector<Told>& told) {
  sound::UnderflowRules rules(STEP_AFTER_NS);
  sound::GapLedger ledger;
  for (const Told& t : told) {
    const auto atNs = static_cast<int64_t>(t.atMs * MS);
    if (t.underflow) {
      rules.Underflow(atNs);
    } else {
      rules.Request(atNs, t.lateMs < 0 ? -1 : static_cast<int64_t>(t.lateMs * MS), t.jumpMs * MS, ledger);
    }
  }
  return ledger.Read();
}

// Each gap is counted once, as long as the server's word and its clock say it lasted: an
// underflow lasts until the request after it, or as late as the run of late requests before it;
// underflows that follow each other before the samples written after the first reach the server
// are one gap; a jump of the server's clock that shows an underflow counted just before is that
// gap, as long as the jump, and any other jump is a gap of its own.
TEST(UnderflowRules, EachGapIsCountedOnceAsLongAsItLasted) {
  const struct {
    const char* what;
    std::vector<Told> told;
    uint64_t gaps;
    double ms;
  } rows[] = {
      {"requests in time", {Request(0), Request(40), Request(80)}, 0, 0},
      {"an underflow, then a request", {Request(0), Underflow(100), Request(130)}, 1, 30},
      {"an underflow after a run of late requests",
       {Underflow(100), Request(90, 45), Request(95, 40), Request(130)},
       1,
       45},
      {"a late run a second and more before", {Request(0, 300), Underflow(1500), Request(1520)}, 1, 20},
      {"two underflows before the samples reached the server",
       {Underflow(100), Request(130), Underflow(200), Request(220)},
       1,
       50},
      {"two underflows far apart", {Underflow(100), Request(130), Underflow(600), Request(610)}, 2, 40},
      {"an underflow its clock's jump shows later",
       {Underflow(100), Request(130), Request(1800, -1, 42)},
       1,
       42},
      {"a jump long after the underflow", {Underflow(100), Request(130), Request(2500, -1, 42)}, 2, 72},
      {"a jump alone", {Request(0), Request(40, -1, 21.3)}, 1, 21.3},
      {"a jump shows one underflow, not the next",
       {Underflow(100), Request(130), Request(900, -1, 42), Request(1200, -1, 10)},
       2,
       52},
  };
  for (const auto& row : rows) {
    const sound::Gaps gaps = Count(row.told);
    EXPECT_EQ(gaps.count, row.gaps) << row.what;
    EXPECT_NEAR(static_cast<double>(gaps.ns) / MS, row.ms, 1e-3) << row.what;
  }
}

}  // namespace
