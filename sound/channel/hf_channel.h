// An HF path as a single-sideband receiver hears it: the sound as its analytic signal, each path
// of the ionosphere a tap of complex Gaussian gain that fades with a Gaussian Doppler spectrum
// (the Watterson model), the receiver tuned off by a fixed offset, the real part kept. The taps
// come from seeded generators of their own, so the same seed gives the same sound on every run.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/channel/channel_paths.h"
#include "sound/channel/noise.h"

namespace sound {

struct ChannelSettings {
  int sampleRate = 48000;
  std::vector<ChannelPath> paths;  // none: the sound unfaded
  double offsetHz = 0;
  uint64_t seed = 1;
  // The offset moving on at this rate from its value at the first sample, as a transmitter that
  // warms up drifts.
  double driftHzPerS = 0;
};

// What one path did to a run's sound: its delay as the samples take it, its gain's mean power
// against the power the path is meant to have (its share of the unfaded sound's 1), and the least
// power its gain fell to.
struct PathStats {
  double delaySamples = 0;  // its exact delay, a fraction of a sample included
  double spreadHz = 0;
  double nominalPower = 0;
  double meanPower = 0;
  double leastPower = 0;
};

// What watches the paths fade (a file of their gains beside the sound): each path's complex gain
// at every sample of a block, the block's first sample counted as the channel gives its samples
// out. Called on the thread the sound is made on.
class FadeWatcher {
 public:
  virtual ~FadeWatcher() = default;
  virtual void Gains(int64_t firstOut, size_t path, size_t paths, const float* real, const float* imaginary,
                     int count) = 0;
};

class HfChannel {
 public:
  explicit HfChannel(const ChannelSettings& settings);
  // The next `count` samples of the sound in, the channel's sound out, in place.
  void Process(float* samples, int count);
  // Each path's gain measured from here on, at every sample (the sound itself unchanged).
  void KeepStats() { keepStats_ = true; }
  // Each path's gain handed to `watcher` as it is made, from here on (the sound the same).
  void WatchFades(FadeWatcher* watcher) { fadeWatcher_ = watcher; }
  std::vector<PathStats> Paths() const;
  // How many samples after the sound that goes in the earliest path's sound comes out, a fraction of
  // a sample included.
  double DelaySamples() const { return BLOCK + hilbertHalf_ + leastDelay_; }
  // How many samples the sound takes to come through all of it: what must follow the last
  // sample for it to come out.
  int TailSamples() const { return BLOCK + hilbertHalf_ + history_; }
  // The largest sum of the paths' gains that the levels leave room for, against the unfaded
  // sound's 1. The sum is complex Gaussian of mean power 1, so it passes 4 at fewer than one
  // sample in ten million (exp(-16)). A 16-bit file clips more often than that all the same,
  // as measured (the README's figures: 2e-6 to 2.2e-5 of the samples through one path of 30 Hz
  // at 8000 Hz, 850 Hz shift); each clipped sample is counted and told.
  static constexpr double PEAK_GAIN = 4;
  // The receiver's passband starts here: below it the Hilbert transformer's gain falls away, and a
  // tone there leaves an image of itself on the other side of the carrier.
  static constexpr double LOWEST_PASSED_HZ = 300;
  // The sound is taken in and given out in blocks of this many samples.
  static constexpr int BLOCK = 1024;
  // A path whose delay is no whole number of samples at the rate is delayed by its exact time,
  // through a Kaiser-windowed sinc of 2 x FRACTION_HALF taps. It needs that many samples of the
  // sound after the one it gives, so that where any path has a fraction, every path of the
  // channel comes FRACTION_HALF samples later.
  static constexpr int FRACTION_HALF = 24;

 private:
  void ProcessBlock();
  // Each path's gain times the analytic signal (`real`, `imaginary`) its delay back, summed into
  // outReal_ and outImaginary_.
  void FadeBlock(const float* real, const float* imaginary);
  // The receiver's offset (drifting, or fixed) turning the analytic signal into processed_.
  void TurnBlock(const float* outReal, const float* outImaginary);

  struct Tap {
    int delay;                           // in samples: the whole part
    std::vector<float> fraction;         // the taps that delay it by the rest, none where there is no rest
    double exactDelay = 0;               // as named, in samples, the channel's common lateness not included
    double stepsPerSample;               // the tap's generator rate over the sample rate
    double phase = 0;                    // where the next sample falls between the last two gains, 0 to 1
    std::complex<double> before, after;  // the gains at the tap's last two steps
    GaussianNoise real, imaginary;       // white, filtered into the gain
    std::vector<float> whiteReal, whiteImaginary;
    size_t whiteLeft = 0;                    // white values drawn and not yet used
    std::vector<std::complex<double>> ring;  // the last white values, twice over
    size_t newest = 0;
    std::vector<double> shape;  // the Doppler filter
    double spreadHz = 0;
    double shiftPerSample = 0;  // the path's Doppler shift, in cycles a sample
    double power = 0;           // its share of the mean power
    // Its steady part, added to the scattered one's gain; a static path has that alone.
    bool scattered = true;
    std::complex<double> specular = 0;
    // The power of its gain at every sample, added up where stats are kept, and the least.
    double powerSum = 0;
    double leastPower = INFINITY;
    uint64_t powers = 0;
    std::complex<double> Step();
    // Its mean power `power` of the paths' `powers` in all.
    Tap(uint64_t realSeed, uint64_t imaginarySeed, int delaySamples, double spreadHz, int sampleRate,
        double power, double powers);
  };

  int sampleRate_;
  bool fading_;
  double offsetStep_;  // radians a sample
  double offsetHz_;
  double driftHzPerS_;
  int64_t offsetAt_ = 0;        // samples since the start, for the phase of the offset
  std::vector<float> hilbert_;  // the odd taps 1, 3, 5... of the Hilbert transformer
  int hilbertHalf_;
  double leastDelay_ = 0;
  double largestDelay_ = 0;
  int history_ = 0;  // the analytic signal's samples kept from block to block
  std::vector<float> delayedReal_, delayedImaginary_;  // a path's analytic signal, its fraction delayed
  std::vector<Tap> taps_;
  // The sound in since the start, the last 2 x hilbertHalf_ samples kept from block to block, and
  // its analytic signal, the last largestDelay_ samples kept.
  std::vector<float> in_;
  std::vector<float> real_, imaginary_;
  std::vector<float> outReal_, outImaginary_;
  std::vector<float> gainReal_, gainImaginary_;  // a path's gain at each sample of the block
  std::vector<float> cosine_, sine_;             // the offset's turn at each sample of a block
  std::vector<float> waiting_;                   // the block being taken in, filled_ samples of it so far
  std::vector<float> processed_;                 // the block before it, through the channel, being given out
  int filled_ = 0;
  bool keepStats_ = false;
  FadeWatcher* fadeWatcher_ = nullptr;
  double powers_ = 0;   // the paths' relative powers, summed
  int64_t blocks_ = 0;  // blocks processed so far
};

}  // namespace sound
