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

#include "sound/channel/noise.h"

namespace sound {

struct ChannelPath {
  double delayMs = 0;
  double spreadHz = 0;  // the Doppler spectrum's width, twice its standard deviation
};

constexpr double LARGEST_PATH_DELAY_MS = 10;
constexpr double LEAST_SPREAD_HZ = 0.01;
constexpr double LARGEST_SPREAD_HZ = 30;
constexpr size_t MOST_PATHS = 4;

// A named channel (good, moderate, poor, flutter, flat) or DELAY_MS:SPREAD_HZ[,DELAY_MS:SPREAD_HZ...];
// false when `text` is neither or a value is out of range.
bool ParseChannel(const std::string& text, std::vector<ChannelPath>& paths);

struct ChannelSettings {
  int sampleRate = 48000;
  std::vector<ChannelPath> paths;  // none: the sound unfaded
  double offsetHz = 0;
  uint64_t seed = 1;
};

// The seed of one of a run's random streams: the noise is stream 0 (the seed itself), the
// taps' real and imaginary parts 1 and 2 for the first path, 3 and 4 for the second, and so on.
uint64_t StreamSeed(uint64_t seed, uint64_t stream);

// What one path did to a run's sound: its delay as the samples take it, its gain's mean power
// against the power the path is meant to have (its share of the unfaded sound's 1), and the least
// power its gain fell to.
struct PathStats {
  int delaySamples = 0;
  double spreadHz = 0;
  double nominalPower = 0;
  double meanPower = 0;
  double leastPower = 0;
};

class HfChannel {
 public:
  explicit HfChannel(const ChannelSettings& settings);
  // The next `count` samples of the sound in, the channel's sound out, in place.
  void Process(float* samples, int count);
  // Each path's gain measured from here on, at every sample (the sound itself unchanged).
  void KeepStats() { keepStats_ = true; }
  std::vector<PathStats> Paths() const;
  // How many samples after the sound that goes in the earliest path's sound comes out.
  double DelaySamples() const { return static_cast<double>(BLOCK + hilbertHalf_ + leastDelay_); }
  // How many samples the sound takes to come through all of it: what must follow the last
  // sample for it to come out.
  int TailSamples() const { return BLOCK + hilbertHalf_ + largestDelay_; }
  // The largest sum of the paths' gains that the levels leave room for, against the unfaded
  // sound's 1; a sum beyond it (rarer than once in ten million samples) is clipped.
  static constexpr double PEAK_GAIN = 4;
  // The receiver's passband starts here: below it the Hilbert transformer's gain falls away, and a
  // tone there leaves an image of itself on the other side of the carrier.
  static constexpr double LOWEST_PASSED_HZ = 300;
  // The sound is taken in and given out in blocks of this many samples.
  static constexpr int BLOCK = 1024;

 private:
  void ProcessBlock();

  struct Tap {
    int delay;             // in samples
    double stepsPerSample;  // the tap's generator rate over the sample rate
    double phase = 0;       // where the next sample falls between the last two gains, 0 to 1
    std::complex<double> before, after;  // the gains at the tap's last two steps
    GaussianNoise real, imaginary;  // white, filtered into the gain
    std::vector<float> whiteReal, whiteImaginary;
    size_t whiteLeft = 0;  // white values drawn and not yet used
    std::vector<std::complex<double>> ring;  // the last white values, twice over
    size_t newest = 0;
    std::vector<double> shape;  // the Doppler filter
    double spreadHz = 0;
    // The power of its gain at every sample, added up where stats are kept, and the least.
    double powerSum = 0;
    double leastPower = INFINITY;
    uint64_t powers = 0;
    std::complex<double> Step();
    Tap(uint64_t realSeed, uint64_t imaginarySeed, int delaySamples, double spreadHz, int sampleRate, size_t paths);
  };

  int sampleRate_;
  bool fading_;
  double offsetStep_;  // radians a sample
  int64_t offsetAt_ = 0;  // samples since the start, for the phase of the offset
  std::vector<float> hilbert_;  // the odd taps 1, 3, 5... of the Hilbert transformer
  int hilbertHalf_;
  int leastDelay_ = 0;
  int largestDelay_ = 0;
  std::vector<Tap> taps_;
  // The sound in since the start, the last 2 x hilbertHalf_ samples kept from block to block, and
  // its analytic signal, the last largestDelay_ samples kept.
  std::vector<float> in_;
  std::vector<float> real_, imaginary_;
  std::vector<float> outReal_, outImaginary_;
  std::vector<float> gainReal_, gainImaginary_;  // a path's gain at each sample of the block
  std::vector<float> cosine_, sine_;              // the offset's turn at each sample of a block
  std::vector<float> waiting_;    // the block being taken in, filled_ samples of it so far
  std::vector<float> processed_;  // the block before it, through the channel, being given out
  int filled_ = 0;
  bool keepStats_ = false;
  size_t paths_ = 0;
};

}  // namespace sound
