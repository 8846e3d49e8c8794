#include "sound/live/sdl/delay_locked_loop.h"

#include <cmath>

namespace sound {

PlayTime DelayLockedLoop::Request(int64_t sample, double nowNs) {
  if (!started_ || sample <= sample_) {
    if (!started_) startNs_ = nowNs;
    started_ = true;
    timeNs_ = nowNs;
    sample_ = sample;
    nsPerSample_ = nominalNsPerSample_;
    return {timeNs_, nsPerSample_, false};
  }
  const auto samples = static_cast<double>(sample - sample_);
  const double expectedNs = timeNs_ + samples * nsPerSample_;
  const double errorNs = nowNs - expectedNs;
  sample_ = sample;
  if (std::abs(errorNs) > largestErrorNs_) {
    // Later than the output's buffer lasts, or far too early: the output's time moved (it ran
    // dry, or the program was held up). The loop starts from here, at the rate it had.
    timeNs_ = nowNs;
    return {timeNs_, nsPerSample_, true};
  }
  const double elapsedS = (nowNs - startNs_) * 1e-9;
  const double bandwidthHz = FINAL_HZ + (START_HZ - FINAL_HZ) * std::exp(-elapsedS / NARROWING_S);
  const double omega = 2 * M_PI * bandwidthHz * samples * nsPerSample_ * 1e-9;
  timeNs_ = expectedNs + std::sqrt(2.0) * omega * errorNs;
  // The time per sample is left as it is until the loop's time has settled on the requests: the
  // start's offset would otherwise be taken for a rate, and at a narrow bandwidth it takes minutes
  // to go.
  if (elapsedS >= SETTLING_S) nsPerSample_ += omega * omega * errorNs / samples;
  return {timeNs_, nsPerSample_, elapsedS >= SETTLING_S};
}

}  // namespace sound
