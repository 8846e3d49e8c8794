#include "sound/server_clock.h"

#include <algorithm>

namespace sound {

void ServerClock::Answer(double played, double playedAtNs) {
  firstPlaysAtNs_[answers_ % ANSWERS_HEARD] = playedAtNs - played * nsPerSample_;
  ++answers_;
}

double ServerClock::PlaysAt(int64_t sample) const {
  const auto heard = static_cast<int>(std::min<int64_t>(answers_, ANSWERS_HEARD));
  return *std::min_element(firstPlaysAtNs_, firstPlaysAtNs_ + heard) + static_cast<double>(sample) * nsPerSample_;
}

int64_t ServerClock::RequestTime(int64_t nowNs, int64_t written) {
  if (requests_ < 2 && ++requests_ == 2) {
    placingNs_ = nowNs;
    placingSample_ = written;
  }
  if (requests_ < 2) return nowNs;
  if (answers_ < ANSWERS_HEARD && nowNs - placingNs_ < UNTOLD_FOR_NS) {
    return placingNs_ + static_cast<int64_t>(static_cast<double>(written - placingSample_) * nsPerSample_);
  }
  if (answers_ == 0) return nowNs;
  if (!aheadKnown_) {
    aheadKnown_ = true;
    aheadNs_ = PlaysAt(placingSample_) - static_cast<double>(placingNs_);
  }
  return static_cast<int64_t>(PlaysAt(written) - aheadNs_);
}

}  // namespace sound
