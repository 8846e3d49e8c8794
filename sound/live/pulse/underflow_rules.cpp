#include "sound/live/pulse/underflow_rules.h"

#include <algorithm>

namespace sound {

void UnderflowRules::Request(int64_t nowNs, int64_t lateNs, double jumpNs, GapLedger& ledger) {
  // A request that comes after its first sample's time to play: the sound stopped where the
  // samples written so far ran out, and goes on as these come. The latest of a run of such
  // requests is the first, and its lateness is how long the sound stopped. Where the program
  // itself was held up, the server's word of the underflow comes with these requests, or after
  // them.
  if (lateNs >= 0 && (lateNs > lateByNs_ || nowNs - lateAtNs_ > LATE_RUN_NS))
    lateByNs_ = lateNs, lateAtNs_ = nowNs;
  if (dryTold_ && nowNs - lastDryCountedNs_ < SAME_GAP_NS) {
    // The server ran dry again before the samples written after the last gap reached it (they
    // came behind where it plays): the same gap, that much longer.
    dryLastedNs_ += nowNs - dryFromNs_;
    ledger.Lengthen(nowNs - dryFromNs_);
    lastDryCountedNs_ = nowNs;
    dryTold_ = false;
  }
  if (dryTold_) {
    // A request after the server told of an underflow: a gap, as long as it lasted until this
    // request, or as late as the run of late requests before it where that is longer.
    dryCountedNs_ = lastDryCountedNs_ = nowNs;
    dryLastedNs_ = nowNs - dryFromNs_;
    if (nowNs - lateAtNs_ <= LATE_RUN_NS) dryLastedNs_ = std::max(dryLastedNs_, lateByNs_);
    lateByNs_ = 0;
    ledger.Count(dryLastedNs_);
    dryTold_ = false;
  }
  if (jumpNs > 0) {
    // The server took a gap into the stream, and its clock jumped by as much. A gap the server
    // had told of as an underflow just before is that one, as long as the jump; any other is a
    // gap of its own.
    if (dryCountedNs_ != 0 && nowNs - dryCountedNs_ < stepAfterUnderflowNs_) {
      ledger.Lengthen(static_cast<int64_t>(jumpNs) - dryLastedNs_);
    } else {
      ledger.Count(static_cast<int64_t>(jumpNs));
    }
    dryCountedNs_ = 0;
  }
}

}  // namespace sound
