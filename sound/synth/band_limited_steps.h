// Band-limited steps, in the manner of blip_buf: a step of any height is added at its exact
// sub-sample position, and the samples are read out as the running sum of the steps with DC
// taken out. Each step is a Kaiser-windowed sinc whose cutoff is the same part of the sample rate
// at every rate, taken from a table of phases, so the taps are the same at every rate; the steps
// are linear phase, so every step sounds KERNEL_DELAY samples after its position.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sound {

// The band-limited step is a Kaiser-windowed sinc cut off at 5/12 of the sample rate (20 kHz at
// 48 kHz), whose stop band begins below the Nyquist frequency, so harmonics above it are gone
// before they could fold: the band a file or an output keeps.
constexpr int CUTOFF_TWELFTHS = 5;
inline double CutoffHz(double sampleRate) { return sampleRate * CUTOFF_TWELFTHS / 12; }

// The impulse for a step `fraction` of a sample after a whole sample, KERNEL_TAPS long, summing to
// one.
std::vector<double> BandLimitedImpulse(double fraction);

// The modified Bessel function of the first kind and order 0, from its power series: a Kaiser
// window's shape (the steps' and the channel's Hilbert transformer's), exact to double precision
// within 30 terms for their arguments (0 to 8).
double BesselI0(double x);

// Kaiser's rules for a windowed-sinc filter that is `attenuationDb` down outside a transition
// `transition` radians a sample wide: half its length (its taps from -half to half), its window's
// beta, and the window at `ratio` (-1 to 1) of the half-length out from the centre.
inline int KaiserHalfLength(double attenuationDb, double transition) {
  return static_cast<int>(std::ceil((attenuationDb - 8) / (2.285 * transition) / 2));
}
inline double KaiserBeta(double attenuationDb) { return 0.1102 * (attenuationDb - 8.7); }
inline double KaiserWindow(double ratio, double beta) {
  return BesselI0(beta * std::sqrt(1 - ratio * ratio)) / BesselI0(beta);
}

class BandLimitedSteps {
 public:
  static constexpr int KERNEL_TAPS = 48;
  static constexpr int KERNEL_DELAY = KERNEL_TAPS / 2;
  // Where the middle of a step sounds, after its position, in samples: the kernel's centre, less
  // the half sample by which the running sum of the kernel reaches half its height before it.
  static constexpr double STEP_DELAY = KERNEL_DELAY - 0.5;
  static constexpr int KERNEL_PHASES = 512;

  // Samples at `sampleRate`, `amplitude` the height of a unit step, DC taken out by a first-order
  // high-pass at `highPassHz`.
  BandLimitedSteps(int sampleRate, double highPassHz, float amplitude);

  // A step of `delta` at the sample position `position`, which is at or after Position().
  void AddStep(double position, float delta);
  // The next `count` samples, from Position() on.
  void Read(float* out, int count);
  // The next sample to be read.
  int64_t Position() const { return position_; }
  // Room for a read of `count` samples and the steps added before it, made before they are added.
  void Reserve(int count);

 private:
  void ShapePiece(float* out, int64_t from, int count);

  std::vector<float> kernel_;  // KERNEL_PHASES + 1 rows of KERNEL_TAPS
  std::vector<float> ring_;    // pending step contributions, indexed by sample
  size_t ringMask_ = 0;
  int64_t position_ = 0;
  float amplitude_;
  float highPassCoefficient_;
  // The steps' samples made into sound: the last fifteen pending samples and the last sixteen
  // made, from the piece before.
  // The samples are shaped a piece of at most this many at a time.
  static constexpr int PIECE = 1024;
  std::vector<float> scratch_;
  float pendingTail_[15] = {};
  float shapedTail_[16] = {};
};

}  // namespace sound
