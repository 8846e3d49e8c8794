#include "sound/live/pipewire/graph_clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sound {

bool GraphClock::HearCycle(const GraphTime& time) {
  if (!history_.empty() && time.nowNs == history_.back().nowNs) return false;
  const double nominalNsPerTick = 1e9 / static_cast<double>(time.ticksPerS);
  const auto offset = [&](const Tick& tick) {
    return static_cast<double>(tick.nowNs) - static_cast<double>(tick.ticks) * nominalNsPerTick;
  };
  // Another driver (the graph moved the stream to another sink, or from the one that drives an
  // idle graph to its sink): its ticks count from elsewhere, and its clock is heard afresh.
  const Tick heard{time.nowNs, time.ticks};
  const bool driverChanged =
      !history_.empty() && (time.ticks < history_.back().ticks ||
                            std::abs(offset(heard) - offset(history_.back())) > DRIVER_CHANGE_NS);
  if (driverChanged) history_.clear();
  // The soonest cycle of each BUCKET_S is kept.
  if (!history_.empty() && static_cast<double>(time.nowNs - bucketStartNs_) < BUCKET_S * 1e9) {
    if (offset(heard) < offset(history_.back())) history_.back() = heard;
  } else {
    if (history_.size() == HISTORY_ROOM) history_.erase(history_.begin());
    history_.push_back(heard);
    bucketStartNs_ = time.nowNs;
  }
  size_t old = 0;
  while (history_.size() - old > 2 &&
         static_cast<double>(time.nowNs - history_[old + 1].nowNs) > HISTORY_S * 1e9)
    ++old;
  history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(old));
  if (nsPerSample_ == 0) nsPerTick_ = nominalNsPerTick;
  // The rate: the median of the slopes between cycles SLOPE_OVER_S apart, so that a step of the
  // driver's time (a cycle it lost) moves it no more than a few of them do.
  slopes_.clear();
  for (size_t i = 0, j = 0; i < history_.size(); ++i) {
    while (j < history_.size() &&
           static_cast<double>(history_[j].nowNs - history_[i].nowNs) < SLOPE_OVER_S * 1e9)
      ++j;
    if (j == history_.size()) break;
    slopes_.push_back((offset(history_[j]) - offset(history_[i])) /
                      static_cast<double>(history_[j].ticks - history_[i].ticks));
  }
  if (slopes_.size() >= SLOPES_FOR_RATE) {
    std::nth_element(slopes_.begin(), slopes_.begin() + static_cast<std::ptrdiff_t>(slopes_.size() / 2),
                     slopes_.end());
    nsPerTick_ = nominalNsPerTick + slopes_[slopes_.size() / 2];
    nsPerSample_ = nsPerTick_ * static_cast<double>(time.ticksPerS) / sampleRate_;
  }
  // Where tick 0 was, by the soonest cycle of the last BASE_S along that rate: a driver's cycle
  // starts late by however long it was held up, never early, and one that lost a cycle of its own
  // is followed within BASE_S.
  baseNs_ = std::numeric_limits<double>::infinity();
  for (auto tick = history_.rbegin(); tick != history_.rend(); ++tick) {
    if (static_cast<double>(time.nowNs - tick->nowNs) > BASE_S * 1e9) break;
    baseNs_ =
        std::min(baseNs_, static_cast<double>(tick->nowNs) - static_cast<double>(tick->ticks) * nsPerTick_);
  }
  return driverChanged;
}

PlayTime GraphClock::Request(const GraphTime& time, int64_t read, int count, int64_t hostNowNs) {
  cycleStartNs_ = 0;
  skip_ = 0;
  if (time.nowNs <= 0 || time.ticksPerS <= 0) return {static_cast<double>(hostNowNs), 0, false};
  if (!given_) {
    given_ = true;
    firstTicks_ = time.ticks;
  }
  running_ = running_ || time.ticks != firstTicks_;
  if (!running_) return {static_cast<double>(hostNowNs), 0, false};
  const double ratio = static_cast<double>(time.ticksPerS) / sampleRate_;  // ticks a sample
  const double ticks = static_cast<double>(time.ticks);
  const double halfCycle = count * ratio / 2;
  // After a pause the graph takes the stream in again over its first few cycles (asking twice in
  // one of them, now and then): the samples are placed anew in each, the time carried on.
  if (resuming_.exchange(false, std::memory_order_acquire)) {
    resumingLeft_ = RESUMING_CYCLES;
    pauseToAddNs_ = static_cast<double>(pausedNs_.load(std::memory_order_relaxed));
    // The driver may have lost cycles while the stream was out of the graph: its clock is heard
    // afresh (its rate kept).
    history_.clear();
  }
  if (HearCycle(time) && anchored_) resumingLeft_ = std::max(resumingLeft_, RESUMING_CYCLES);
  const double nsPerTick = nsPerTick_;

  const bool resuming = resumingLeft_ > 0;
  if (resuming) --resumingLeft_;
  if (!anchored_ || resuming) {
    anchored_ = true;
    behind_ = false;
    anchorTicks_ = ticks - static_cast<double>(read) * ratio;
  }
  if (behind_) {
    behind_ = false;
    const double lag = ticks - (anchorTicks_ + static_cast<double>(read) * ratio);
    // Silence was played where the samples it missed were. Caught up, the sound goes on where it
    // was; otherwise the samples since have played that much late, and as many are dropped now
    // so that it does.
    if (lag > halfCycle) skip_ = std::llround(lag / ratio);
    Gap(std::max(behindTicks_, lag) * nsPerTick);
  }
  const int64_t first = read + skip_;
  const double lag = ticks - (anchorTicks_ + static_cast<double>(first) * ratio);
  if (lag > halfCycle) {
    behind_ = true;
    behindTicks_ = lag;
  } else if (lag < -halfCycle) {
    // Samples of the stream's that the graph skipped: they went unheard, and the clock jumps.
    Gap(-lag * nsPerTick);
    anchorTicks_ += lag;
  }
  double playNs =
      baseNs_ +
      (static_cast<double>(time.delayTicks) + anchorTicks_ + static_cast<double>(first) * ratio) * nsPerTick +
      offsetNs_;
  if (resuming && lastNs_ > 0) {
    const double expectedNs =
        lastNs_ + static_cast<double>(first - lastRead_) * NsPerSample() + pauseToAddNs_;
    pauseToAddNs_ = 0;
    offsetNs_ += expectedNs - playNs;
    playNs = expectedNs;
  }
  lastNs_ = playNs;
  lastRead_ = first;
  // The cycle began no later than the driver says.
  cycleStartNs_ = time.nowNs;
  cycleNs_ = count * ratio * nsPerTick;
  return {playNs, nsPerSample_ > 0 ? nsPerSample_ : 0, true};
}

void GraphClock::SamplesHandedAt(int64_t doneNs) {
  if (cycleStartNs_ == 0) return;
  if (static_cast<double>(doneNs - cycleStartNs_) > cycleNs_) Gap(cycleNs_);
  cycleStartNs_ = 0;
}

void GraphClock::Paused(int64_t pausedNs) {
  pausedNs_.store(pausedNs, std::memory_order_relaxed);
  resuming_.store(true, std::memory_order_release);
}

}  // namespace sound
