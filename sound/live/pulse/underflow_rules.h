// The gaps of a sound server's stream, from what the server tells: its word that the stream ran
// dry (an underflow), how late the requests that follow come, and the jumps of its clock when it
// takes a gap into the stream (PipeWire's pulse server plays silence where the stream runs dry
// and takes the stream up again where it was). Each gap is counted once, as long as it lasted.
// Nothing here asks the server anything: it is tested on what a server tells.
#pragma once

#include <cstdint>

#include "sound/live/gap_ledger.h"

namespace sound {

class UnderflowRules {
 public:
  // An underflow told this soon after the last one was counted is the same gap: the samples
  // written since came behind where the server plays. A principle: the samples written after a
  // gap reach the server within its buffer's time (140 ms), and the next request after them.
  static constexpr int64_t SAME_GAP_NS = 200'000'000;
  // Late requests more than this far apart are runs of their own: a run of late requests is one
  // hold-up of the program, its requests coming one after another as it catches up, within a
  // buffer's time of each other.
  static constexpr int64_t LATE_RUN_NS = 1'000'000'000;

  // `stepAfterUnderflowNs`: a jump of the server's clock shows once its answers have held the new
  // floor for a while; one within this long of an underflow being counted is that underflow's.
  explicit UnderflowRules(int64_t stepAfterUnderflowNs) : stepAfterUnderflowNs_(stepAfterUnderflowNs) {}

  // The server told at `nowNs` that the stream ran dry.
  void Underflow(int64_t nowNs) {
    dryTold_ = true;
    dryFromNs_ = nowNs;
  }
  // A request at `nowNs` that came `lateNs` after the samples written before it ran out (-1 where
  // it came in time), whose time on the server's clock jumped by `jumpNs` (0 where it did not):
  // the gaps it shows, counted into `ledger`.
  void Request(int64_t nowNs, int64_t lateNs, double jumpNs, GapLedger& ledger);

 private:
  int64_t stepAfterUnderflowNs_;
  bool dryTold_ = false;
  int64_t dryFromNs_ = 0;  // when the server last told of a gap
  // The last underflow counted, when and how long, until a jump of the clock shows it or the
  // time for that has passed.
  int64_t dryCountedNs_ = 0;
  int64_t dryLastedNs_ = 0;
  int64_t lastDryCountedNs_ = INT64_MIN / 2;  // the last underflow counted, or made longer
  // The latest request of the last run of late ones: how late, and when it came.
  int64_t lateByNs_ = 0;
  int64_t lateAtNs_ = INT64_MIN / 2;
};

}  // namespace sound
