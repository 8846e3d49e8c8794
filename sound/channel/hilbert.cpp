#include "sound/channel/hilbert.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "sound/synth/band_limited_steps.h"
#include "sound/synth/vector_clones.h"

namespace sound {
namespace {

constexpr int BLOCK = HILBERT_BLOCK;

// The Hilbert transform of a block: for each run of 32 samples, every tap's difference of the
// samples its distance before and after them, summed in vectors that stay in registers. `centre`
// is the sound a block's first sample is centred on; `taps` the odd taps 1, 3, 5... Built for
// vectors of eight where the processor has AVX2 and of four on any other, each the width its
// registers hold (a vector wider than its registers is taken apart sample by sample).
constexpr int RUN = 32;
template <typename Vector>
inline __attribute__((always_inline)) void HilbertRuns(float* __restrict out, const float* __restrict centre,
                                                       const float* __restrict taps, int tapCount) {
  constexpr int WIDTH = sizeof(Vector) / sizeof(float);
  constexpr int SUMS = RUN / WIDTH;
  for (int i = 0; i < BLOCK; i += RUN) {
    Vector sums[SUMS] = {};
    for (int k = 0; k < tapCount; ++k) {
      const float tap = taps[k];
      const float* before = centre + i - (2 * k + 1);
      const float* after = centre + i + (2 * k + 1);
      for (int v = 0; v < SUMS; ++v) {
        Vector b, a;
        std::memcpy(&b, before + v * WIDTH, sizeof b);
        std::memcpy(&a, after + v * WIDTH, sizeof a);
        sums[v] += tap * (b - a);
      }
    }
    std::memcpy(out + i, sums, sizeof sums);
  }
}

using Four = float __attribute__((vector_size(16)));
void HilbertBlockFour(float* __restrict out, const float* __restrict centre, const float* __restrict taps,
                      int tapCount) {
  HilbertRuns<Four>(out, centre, taps, tapCount);
}

#if SOUND_AVX2_BUILT
using Eight = float __attribute__((vector_size(32)));
__attribute__((target("avx2"))) void HilbertBlockEight(float* __restrict out, const float* __restrict centre,
                                                       const float* __restrict taps, int tapCount) {
  HilbertRuns<Eight>(out, centre, taps, tapCount);
}
#endif

}  // namespace

void HilbertBlock(float* out, const float* centre, const float* taps, int tapCount) {
#if SOUND_AVX2_BUILT
  static const bool eight = __builtin_cpu_supports("avx2");
  (eight ? HilbertBlockEight : HilbertBlockFour)(out, centre, taps, tapCount);
#else
  HilbertBlockFour(out, centre, taps, tapCount);
#endif
}

std::vector<float> HilbertTaps(int sampleRate, double lowestHz, int& half) {
  std::vector<float> taps;
  // A Kaiser-windowed Hilbert transformer: its taps are 2 / (pi m) at the odd distances m from
  // its centre, its length set by the passband's lowest frequency at this rate. The window
  // spreads the ideal transformer's jump at 0 Hz, from -1 to 1, over a transition that reaches
  // as far either side of it.
  const double transition = 2 * M_PI * 2 * lowestHz / sampleRate;
  half = KaiserHalfLength(HILBERT_RIPPLE_DB, transition) | 1;
  const double beta = KaiserBeta(HILBERT_RIPPLE_DB);
  for (int m = 1; m <= half; m += 2) {
    const double ratio = static_cast<double>(m) / (half + 1);
    const double window = KaiserWindow(ratio, beta);
    taps.push_back(window * 2 / (M_PI * m));
  }
  return taps;
}

AnalyticSignal::AnalyticSignal(int sampleRate, double centreHz, double lowestHz)
    : taps_(HilbertTaps(sampleRate, lowestHz, half_)), cyclesPerSample_(centreHz / sampleRate) {
  work_.assign(2 * static_cast<size_t>(half_), 0.0f);
}

void AnalyticSignal::Process(const float* in, int count, float* out) {
  // The samples kept from before, this call's, then zeros for the transformer to read past the
  // last whole block into: a frame reads no further than the sample it is Delay() behind.
  const auto history = 2 * static_cast<size_t>(half_);
  const size_t frames = static_cast<size_t>(count);
  const size_t blocks = (frames + HILBERT_BLOCK - 1) / HILBERT_BLOCK;
  work_.resize(history);
  work_.insert(work_.end(), in, in + count);
  work_.resize(history + blocks * HILBERT_BLOCK, 0.0f);
  imaginary_.resize(blocks * HILBERT_BLOCK);
  for (size_t b = 0; b < blocks; ++b) {
    HilbertBlock(imaginary_.data() + b * HILBERT_BLOCK, work_.data() + half_ + b * HILBERT_BLOCK,
                 taps_.data(), static_cast<int>(taps_.size()));
  }
  for (size_t j = 0; j < frames; ++j) {
    const double i = work_[j + static_cast<size_t>(half_)], q = imaginary_[j];
    // Turned down by the centre: the phase of this frame's place, whole cycles taken out.
    const double cycles = static_cast<double>(frames_++) * cyclesPerSample_;
    const double turn = -2 * M_PI * (cycles - std::floor(cycles));
    const double c = std::cos(turn), s = std::sin(turn);
    out[2 * j] = static_cast<float>(i * c - q * s);
    out[2 * j + 1] = static_cast<float>(i * s + q * c);
  }
  // The last 2 x half_ samples of the sound, for the next call.
  work_.erase(work_.begin(), work_.begin() + static_cast<std::ptrdiff_t>(frames));
  work_.resize(history);
}

}  // namespace sound
