#include "sound/graph_clock.h"

namespace sound {

void GraphClock::Hear(const GraphTime& time) {
  if (!history_.empty() && time.nowNs == history_.back().nowNs) return;
  history_.push_back({time.nowNs, time.ticks});
  while (history_.size() > 2 && static_cast<double>(time.nowNs - history_[1].nowNs) > HISTORY_S * 1e9) history_.pop_front();
  const Tick& first = history_.front();
  const double spanNs = static_cast<double>(time.nowNs - first.nowNs);
  if (spanNs < RATE_FROM_S * 1e9 || time.ticks <= first.ticks) return;
  // The driver's ticks are the card's samples, at the graph's rate; the stream's samples go to
  // it at the nominal ratio of the two rates.
  const double nsPerTick = spanNs / static_cast<double>(time.ticks - first.ticks);
  nsPerSample_ = nsPerTick * static_cast<double>(time.ticksPerS) / sampleRate_;
}

PlayTime GraphClock::Request(const GraphTime& time, int64_t written, int64_t hostNowNs) {
  if (time.nowNs <= 0 || time.ticksPerS <= 0) return {static_cast<double>(hostNowNs), 0, false};
  if (!given_) {
    given_ = true;
    firstTicks_ = time.ticks;
  }
  running_ = running_ || time.ticks != firstTicks_;
  if (!running_) return {static_cast<double>(hostNowNs), 0, false};
  Hear(time);
  const double nsPerSample = NsPerSample();
  const double nsPerTick = nsPerSample * sampleRate_ / static_cast<double>(time.ticksPerS);
  double playNs = static_cast<double>(time.nowNs) + static_cast<double>(time.delayTicks) * nsPerTick +
                  static_cast<double>(time.queued + time.buffered) * nsPerSample + offsetNs_;
  if (resuming_) {
    resuming_ = false;
    const double expectedNs = lastNs_ + static_cast<double>(written - lastWritten_) * nsPerSample + static_cast<double>(pausedNs_);
    offsetNs_ += expectedNs - playNs;
    playNs = expectedNs;
  }
  lastNs_ = playNs;
  lastWritten_ = written;
  return {playNs, nsPerSample_ > 0 ? nsPerSample_ : 0, true};
}

void GraphClock::Paused(int64_t pausedNs) {
  if (!running_) return;
  resuming_ = true;
  pausedNs_ = pausedNs;
}

}  // namespace sound
