#include "sound/server_clock.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace sound {

int64_t MonotonicNsOfWallUs(int64_t wallUs) {
  timespec wall{}, monotonic{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  const int64_t wallToMonotonicNs =
      (int64_t{monotonic.tv_sec} - wall.tv_sec) * 1'000'000'000 + (int64_t{monotonic.tv_nsec} - wall.tv_nsec);
  return wallUs * 1000 + wallToMonotonicNs;
}

bool ServerClock::ServerAnswer(int64_t readIndex, uint64_t sinkUs, double stampNs, double askedNs, double answeredNs) {
  if (stampNs < askedNs || stampNs > answeredNs) return false;
  // What had gone into the sink, less what the sink holds: the sample playing at the stamp.
  const double sinkHolds = static_cast<double>(sinkUs) * 1000 / nsPerSample_;
  Answer(static_cast<double>(readIndex) / sizeof(float) - sinkHolds, stampNs);
  return true;
}

void ServerClock::Answer(double played, double playedAtNs) {
  told_.push_back({played, playedAtNs - played * nsPerSample_});
  if (answers_++ == 0) firstPlayed_ = played;
  const double samplesPerS = 1e9 / nsPerSample_;
  while (told_.size() > 2 && told_.back().played - told_.front().played > HISTORY_S * samplesPerS) told_.pop_front();
  if (told_.back().played > told_.front().played) FindRate();
}

void ServerClock::FindRate() {
  const double heard = told_.back().played - told_.front().played;
  const double end = END_PART * heard;
  const double firstEnd = told_.front().played + end, lastEnd = told_.back().played - end;
  // The soonest answer of each end, found again along the rate the ends gave, until they agree.
  double slope = 0;
  for (int pass = 0; pass < 3; ++pass) {
    double first = INFINITY, last = INFINITY, firstAt = 0, lastAt = 0;
    for (auto t = told_.begin(); t != told_.end() && t->played <= firstEnd; ++t) {
      const double at = t->firstPlaysAtNs - slope * t->played;
      if (at < first) first = at, firstAt = t->played;
    }
    for (auto t = told_.rbegin(); t != told_.rend() && t->played >= lastEnd; ++t) {
      const double at = t->firstPlaysAtNs - slope * t->played;
      if (at < last) last = at, lastAt = t->played;
    }
    if (lastAt <= firstAt) return;
    slope += (last - first) / (lastAt - firstAt);
  }
  slopeNs_ = slope;
}

double ServerClock::PlaysAt(int64_t sample) const {
  const auto at = static_cast<double>(sample);
  double soonest = INFINITY;
  for (const Told& t : told_) soonest = std::min(soonest, t.firstPlaysAtNs + slopeNs_ * (at - t.played));
  return soonest + at * nsPerSample_;
}

int64_t ServerClock::RequestTime(int64_t nowNs, int64_t written) {
  if (requests_ < 2 && ++requests_ == 2) {
    placingNs_ = nowNs;
    placingSample_ = written;
  }
  if (requests_ < 2) return nowNs;
  lastWritten_ = written;
  if (answers_ < ANSWERS_HEARD && nowNs - placingNs_ < UNTOLD_FOR_NS) {
    lastRequestNs_ = placingNs_ + static_cast<int64_t>(static_cast<double>(written - placingSample_) * nsPerSample_);
    return lastRequestNs_;
  }
  if (answers_ == 0) return lastRequestNs_ = nowNs;
  if (!aheadKnown_) {
    aheadKnown_ = (told_.back().played - firstPlayed_) * nsPerSample_ >= SETTLE_S * 1e9;
    aheadNs_ = PlaysAt(placingSample_) - static_cast<double>(placingNs_);
  }
  return lastRequestNs_ = static_cast<int64_t>(PlaysAt(written) - aheadNs_);
}

void ServerClock::Shift(double ns) {
  // How long the server itself stood still is its own affair (it may play out what its sink holds
  // first): its answers are heard afresh, and the request that comes next places the requests
  // again, where the last one was carried on by the pause.
  told_.clear();
  answers_ = 0;
  aheadKnown_ = false;
  placingNs_ = lastRequestNs_ + static_cast<int64_t>(ns);
  placingSample_ = lastWritten_;
}

}  // namespace sound
