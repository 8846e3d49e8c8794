#include "sound/channel/qrn.h"

#include <algorithm>
#include <cmath>

#include "sound/channel/random_streams.h"
namespace sound {
namespace {}  // namespace

QrnSchedule::QrnSchedule(uint64_t seed, double ratePerS, int sampleRate)
    : state_(StreamSeed(seed, streams::QRN_TIMES)), meanGapSamples_(sampleRate / ratePerS) {}

int64_t QrnSchedule::Next() {
  // SplitMix64 for the uniform deviate, its top 53 bits; the gap -mean ln(1 - u).
  const uint64_t z = SplitMix64(state_);
  const double u = static_cast<double>(z >> 11) * 0x1.0p-53;
  at_ += -meanGapSamples_ * std::log1p(-u);
  return static_cast<int64_t>(std::floor(at_));
}

Qrn::Qrn(uint64_t seed, double ratePerS, int sampleRate, double onsetSigma)
    : schedule_(seed, ratePerS, sampleRate),
      noise_(StreamSeed(seed, streams::QRN_NOISE), 1.0f),
      onsetSigma_(onsetSigma),
      decayPerSample_(std::exp(-1.0 / (DECAY_S * sampleRate))),
      length_(static_cast<int64_t>(std::ceil(CUT_DECAYS * DECAY_S * sampleRate))),
      next_(schedule_.Next()) {
  // Room for far more crashes at once than the highest rate brings (100 a second, 12 ms each:
  // 1.2 at once on average), so that a sound output's thread allocates nothing as it adds them.
  crashes_.reserve(64);
  white_.assign(PIECE, 0.0f);
}

void Qrn::Add(float* out, int count) {
  // A piece at a time, in room made once: the noise's values come in the same order either way.
  for (int done = 0; done < count; done += PIECE) AddPiece(out + done, std::min(PIECE, count - done));
}

void Qrn::AddPiece(float* out, int count) {
  std::fill_n(white_.data(), count, 0.0f);
  noise_.Add(white_.data(), count);
  for (int i = 0; i < count; ++i, ++at_) {
    while (next_ <= at_) {
      crashes_.push_back({next_, onsetSigma_ * std::pow(decayPerSample_, static_cast<double>(at_ - next_))});
      next_ = schedule_.Next();
    }
    if (crashes_.empty()) continue;
    // Crashes that overlap are independent: their variances add.
    double variance = 0;
    for (Crash& crash : crashes_) {
      variance += crash.envelope * crash.envelope;
      crash.envelope *= decayPerSample_;
    }
    out[i] += static_cast<float>(std::sqrt(variance) * white_[static_cast<size_t>(i)]);
    crashes_.erase(std::remove_if(crashes_.begin(), crashes_.end(),
                                  [&](const Crash& crash) { return at_ + 1 - crash.start >= length_; }),
                   crashes_.end());
  }
}

}  // namespace sound
