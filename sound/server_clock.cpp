#include "sound/server_clock.h"

#include <time.h>

#include <algorithm>

namespace sound {

int64_t MonotonicNsOfWallUs(int64_t wallUs) {
  timespec wall{}, monotonic{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  const int64_t wallToMonotonicNs =
      (int64_t{monotonic.tv_sec} - wall.tv_sec) * 1'000'000'000 + (int64_t{monotonic.tv_nsec} - wall.tv_nsec);
  return wallUs * 1000 + wallToMonotonicNs;
}

void ServerClock::ServerAnswer(int64_t readIndex, uint64_t sinkUs, double stampNs) {
  // What had gone into the sink, less what the sink holds: the sample playing at the stamp.
  const double sinkHolds = static_cast<double>(sinkUs) * 1000 / nsPerSample_;
  Answer(static_cast<double>(readIndex) / sizeof(float) - sinkHolds, stampNs);
}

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
