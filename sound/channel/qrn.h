// Static crashes (QRN), as atmospheric noise from lightning reaches an HF receiver: a Poisson
// train of impulses, each a burst of white Gaussian noise that rises at once and decays
// exponentially (the shot-noise picture of impulsive atmospheric noise, Middleton's class B:
// impulses arriving at random, each the receiver's response to a sferic), its time constant
// DECAY_S, cut off after CUT_DECAYS of them. The crashes' times come from a seeded stream of
// their own, and their noise from another, so that the same seed gives the same crashes, and the
// truth file can name each crash from the same schedule without hearing it.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/channel/noise.h"

namespace sound {

// When the crashes begin, in samples from the first: exponential gaps of mean rate / ratePerS.
class QrnSchedule {
 public:
  QrnSchedule(uint64_t seed, double ratePerS, int sampleRate);
  // The first sample of the next crash.
  int64_t Next();

 private:
  uint64_t state_;
  double meanGapSamples_;
  double at_ = 0;
};

class Qrn {
 public:
  static constexpr double DECAY_S = 0.002;
  static constexpr double CUT_DECAYS = 6;

  // `onsetSigma`: the burst's standard deviation as it begins.
  Qrn(uint64_t seed, double ratePerS, int sampleRate, double onsetSigma);
  // The crashes of the next `count` samples added to `out`.
  void Add(float* out, int count);

 private:
  QrnSchedule schedule_;
  GaussianNoise noise_;
  double onsetSigma_;
  double decayPerSample_;  // the envelope's ratio from one sample to the next
  int64_t length_;         // samples a crash lasts
  int64_t next_;           // the next crash's first sample
  int64_t at_ = 0;         // the next sample to make
  struct Crash {
    int64_t start;
    double envelope;  // at the next sample
  };
  std::vector<Crash> crashes_;  // those sounding
  static constexpr int PIECE = 1024;
  void AddPiece(float* out, int count);
  std::vector<float> white_;  // a piece's white noise
};

}  // namespace sound
