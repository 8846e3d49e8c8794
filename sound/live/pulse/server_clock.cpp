#include "sound/live/pulse/server_clock.h"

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

bool ServerClock::ServerAnswer(int64_t readIndex, uint64_t sinkUs, double stampNs, double askedNs,
                               double answeredNs) {
  if (stampNs < askedNs || stampNs > answeredNs) return false;
  // What had gone into the sink, less what the sink holds: the sample playing at the stamp.
  sinkNs_ = static_cast<double>(sinkUs) * 1000;
  const double sinkHolds = sinkNs_ / nsPerSample_;
  Answer(static_cast<double>(readIndex) / sizeof(float) - sinkHolds, stampNs);
  return true;
}

void ServerClock::Answer(double played, double playedAtNs) {
  heard_.push_back({played, playedAtNs - played * nsPerSample_});
  if (answers_++ == 0) firstPlayed_ = played;
  const double samplesPerS = 1e9 / nsPerSample_;
  while (heard_.size() > 2 && heard_.back().played - heard_.front().played > HISTORY_S * samplesPerS)
    heard_.pop_front();
  FindStep();
  if (heard_.back().played > heard_.front().played) FindRate();
}

void ServerClock::FindStep() {
  const double window = STEP_S * 1e9 / nsPerSample_;
  const double windowStart = heard_.back().played - window, halfway = windowStart + window / 2;
  // Answers of a whole window before it, to hold the floor that the window is measured against.
  if (heard_.front().played > windowStart - window) return;
  // The floor of each half of the window: a server that stood still for a while answered the
  // same sample later and later, and the window holds the new floor once both halves agree.
  double firstHalf = INFINITY, secondHalf = INFINITY, before = INFINITY;
  int inWindow = 0;
  for (const Heard& t : heard_) {
    const double at = t.firstPlaysAtNs - slopeNs_ * t.played;
    if (t.played < windowStart) {
      before = std::min(before, at);
      continue;
    }
    ++inWindow;
    double& half = t.played < halfway ? firstHalf : secondHalf;
    half = std::min(half, at);
  }
  const double recent = std::min(firstHalf, secondHalf);
  if (inWindow >= STEP_ANSWERS && recent - before > STEP_NS && std::abs(firstHalf - secondHalf) <= STEP_NS) {
    // What the server answered between the old floor and the new is on neither (it stood still
    // there), and is let go.
    for (auto t = heard_.begin(); t != heard_.end();) {
      const bool between =
          t->played < windowStart && t->firstPlaysAtNs - slopeNs_ * t->played > before + STEP_NS;
      t = between ? heard_.erase(t) : t + 1;
    }
    stepPlayed_ = windowStart;
    carryNs_ = recent - before;
    Carry(windowStart, carryNs_);
    if (watcher_) watcher_->Stepped(true, carryNs_);
    return;
  }
  // The answers since the last step reach nearer their floor as they come, while those carried
  // onto it stand where the step's first second put them: the step is judged again with every
  // answer, so that both hold one floor and the rate between them is the card's, for as long as
  // there are more answers from before the step than after it (fewer hold their floor less well).
  double carried = INFINITY, since = INFINITY;
  size_t carriedCount = 0;
  for (const Heard& t : heard_) {
    const bool before = t.played < stepPlayed_;
    carriedCount += before ? 1 : 0;
    double& floor = before ? carried : since;
    floor = std::min(floor, t.firstPlaysAtNs - slopeNs_ * t.played);
  }
  if (carriedCount < heard_.size() - carriedCount) return;
  const double step = since - (carried - carryNs_);
  Carry(stepPlayed_, step - carryNs_);
  if (watcher_) watcher_->Stepped(false, step - carryNs_);
  carryNs_ = step;
}

void ServerClock::Carry(double beforePlayed, double ns) {
  for (Heard& t : heard_) {
    if (t.played < beforePlayed) t.firstPlaysAtNs += ns;
  }
  steppedSincePlacingNs_ += ns;
}

void ServerClock::FindRate() {
  const double heard = heard_.back().played - heard_.front().played;
  const double end = END_PART * heard;
  const double firstEnd = heard_.front().played + end, lastEnd = heard_.back().played - end;
  // The soonest answer of each end, found again along the rate the ends gave, until they agree.
  double slope = 0;
  for (int pass = 0; pass < 3; ++pass) {
    double first = INFINITY, last = INFINITY, firstAt = 0, lastAt = 0;
    for (auto t = heard_.begin(); t != heard_.end() && t->played <= firstEnd; ++t) {
      const double at = t->firstPlaysAtNs - slope * t->played;
      if (at < first) first = at, firstAt = t->played;
    }
    for (auto t = heard_.rbegin(); t != heard_.rend() && t->played >= lastEnd; ++t) {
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
  for (const Heard& t : heard_) soonest = std::min(soonest, t.firstPlaysAtNs + slopeNs_ * (at - t.played));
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
    lastRequestNs_ =
        placingNs_ + static_cast<int64_t>(static_cast<double>(written - placingSample_) * nsPerSample_);
    return lastRequestNs_;
  }
  if (answers_ == 0) return lastRequestNs_ = nowNs;
  if (!aheadKnown_) {
    aheadKnown_ = (heard_.back().played - firstPlayed_) * nsPerSample_ >= SETTLE_S * 1e9;
    // Judged on the floor before the steps, so that a step moves the requests after it.
    aheadNs_ = PlaysAt(placingSample_) - steppedSincePlacingNs_ - static_cast<double>(placingNs_);
  }
  return lastRequestNs_ = static_cast<int64_t>(PlaysAt(written) - aheadNs_);
}

void ServerClock::Shift(double ns) {
  // How long the server itself stood still is its own affair (it may play out what its sink holds
  // first): its answers are heard afresh, and the request that comes next places the requests
  // again, where the last one was carried on by the pause.
  heard_.clear();
  answers_ = 0;
  aheadKnown_ = false;
  steppedSincePlacingNs_ = 0;
  placingNs_ = lastRequestNs_ + static_cast<int64_t>(ns);
  placingSample_ = lastWritten_;
}

}  // namespace sound
