// The channel's Hilbert transformer: a Kaiser-windowed FIR whose taps are 2 / (pi m) at the odd
// distances m from its centre, and its work on a block of sound, the imaginary part of the
// analytic signal.
#pragma once

#include <cstdint>
#include <vector>

namespace sound {

// The sound is transformed in blocks of this many samples.
constexpr int HILBERT_BLOCK = 1024;
// The transformer's ripple in its passband, as an attenuation (the image of a tone lies this far
// below it).
constexpr double HILBERT_RIPPLE_DB = 60;

// The odd taps 1, 3, 5... of a transformer that passes from `lowestHz` up at `sampleRate`, and in
// `half` its half-length (odd): its delay, in samples.
std::vector<float> HilbertTaps(int sampleRate, double lowestHz, int& half);

// The Hilbert transform of the HILBERT_BLOCK samples centred from `centre` on (which has `half`
// samples of sound before and after them) into `out`, by the odd taps `taps`. The same sums, in
// the same order, on every processor.
void HilbertBlock(float* out, const float* centre, const float* taps, int tapCount);

// A sound's analytic signal taken down to baseband: I the sound, Q its Hilbert transform (the
// channel's transformer, from `lowestHz` up), both turned by the centre frequency so that a tone
// at `centreHz` lies at 0 Hz and one above it at positive frequencies. Each sample in gives a
// frame out Delay() samples later (the transformer's half-length), its phase that of its own place
// among the frames.
class AnalyticSignal {
 public:
  AnalyticSignal(int sampleRate, double centreHz, double lowestHz);
  // `count` samples in; `count` frames out into `out`, I and Q by turns.
  void Process(const float* in, int count, float* out);
  int Delay() const { return half_; }

 private:
  int half_ = 0;  // set by the taps' making: declared before them
  std::vector<float> taps_;
  double cyclesPerSample_;
  int64_t frames_ = 0;
  std::vector<float> work_;       // the last 2 x half_ samples, then a call's
  std::vector<float> imaginary_;  // a call's Hilbert transform
};

}  // namespace sound
