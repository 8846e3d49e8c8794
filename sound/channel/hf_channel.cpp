#include "sound/channel/hf_channel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sound/channel/hilbert.h"
#include "sound/channel/random_streams.h"
#include "sound/synth/band_limited_steps.h"
#include "sound/synth/vector_clones.h"

namespace sound {
namespace {

// The fractional delays' filters pass as the Hilbert transformer does.
constexpr double RIPPLE_DB = HILBERT_RIPPLE_DB;
static_assert(HfChannel::BLOCK == HILBERT_BLOCK);
// Each tap's gain is stepped at this many times its spread, and interpolated between steps: the
// steps' images of the Doppler spectrum lie far out on its Gaussian tails.
constexpr double STEPS_PER_SPREAD = 32;
// The Doppler filter reaches this many of its standard deviations either side of its centre.
constexpr double FILTER_REACH = 4;
constexpr int BLOCK = HfChannel::BLOCK;
// A tap's white values are drawn this many at a time.
constexpr size_t WHITE_BATCH = 256;

// The loops run over whole blocks, a length the compiler knows, so that they vectorise.

using Four = float __attribute__((vector_size(16)));

// A path's gain along a straight line from `start`, `slope` a sample, for `count` samples and as
// many more as make whole vectors of four (the buffer has room for them).
void FillLine(float* __restrict out, float start, float slope, int count) {
  const Four steps = {0, 1, 2, 3};
  for (int j = 0; j < count; j += 4) {
    const Four line = start + slope * (steps + static_cast<float>(j));
    std::memcpy(out + j, &line, sizeof line);
  }
}

// What fmod(cycles, 1) is, exactly, with its sign, at a fraction of fmod's cost: a number less its
// whole part is exact in floating point.
inline double WithinCycle(double cycles) {
  const double within = cycles - std::trunc(cycles);
  return within == 0 ? std::copysign(0.0, cycles) : within;
}

SOUND_VECTOR_CLONES void AddPath(float* __restrict outReal, float* __restrict outImaginary,
                                 const float* __restrict gainReal, const float* __restrict gainImaginary,
                                 const float* __restrict real, const float* __restrict imaginary) {
  for (int i = 0; i < BLOCK; ++i) {
    outReal[i] += gainReal[i] * real[i] - gainImaginary[i] * imaginary[i];
    outImaginary[i] += gainReal[i] * imaginary[i] + gainImaginary[i] * real[i];
  }
}

// A block of the sound delayed by a fraction of a sample: out[i] = sum of weights[m] x
// newest[i - m], the newest sample a weight reaches first.
SOUND_VECTOR_CLONES void Delay(float* __restrict out, const float* __restrict newest,
                               const float* __restrict weights) {
  for (int i = 0; i < BLOCK; ++i) {
    float sum = 0;
    for (int m = 0; m < 2 * HfChannel::FRACTION_HALF; ++m) sum += weights[m] * newest[i - m];
    out[i] = sum;
  }
}

// The real part of the analytic signal turned by the offset: by the turn at the block's start
// times the turn of each sample within it.
SOUND_VECTOR_CLONES void Turn(float* __restrict out, const float* __restrict real,
                              const float* __restrict imaginary, const float* __restrict cosine,
                              const float* __restrict sine, float startCosine, float startSine) {
  for (int i = 0; i < BLOCK; ++i) {
    const float c = startCosine * cosine[i] - startSine * sine[i];
    const float q = startCosine * sine[i] + startSine * cosine[i];
    out[i] = real[i] * c - imaginary[i] * q;
  }
}

}  // namespace

HfChannel::Tap::Tap(uint64_t realSeed, uint64_t imaginarySeed, int delaySamples, double spreadHz,
                    int sampleRate, double power, double powers)
    : delay(delaySamples),
      stepsPerSample(STEPS_PER_SPREAD * spreadHz / sampleRate),
      real(realSeed, std::sqrt(0.5)),
      imaginary(imaginarySeed, std::sqrt(0.5)) {
  // A Gaussian Doppler spectrum of standard deviation spread / 2 is, in time, a Gaussian of
  // standard deviation 1 / (2 pi sigma sqrt 2) seconds: in steps of STEPS_PER_SPREAD x spread,
  // STEPS_PER_SPREAD / (pi sqrt 2). Its energy is the path's share of the power.
  const double spreadSteps = STEPS_PER_SPREAD / (M_PI * std::sqrt(2.0));
  const int reach = static_cast<int>(std::ceil(FILTER_REACH * spreadSteps));
  double energy = 0;
  for (int j = -reach; j <= reach; ++j) {
    const double value = std::exp(-0.5 * (j / spreadSteps) * (j / spreadSteps));
    shape.push_back(value);
    energy += value * value;
  }
  for (double& value : shape) value *= std::sqrt(power / (energy * powers));
  // The filter full from the start, so that the gain fades as it will from the first sample.
  ring.assign(2 * shape.size(), 0);
  whiteReal.resize(WHITE_BATCH);
  whiteImaginary.resize(WHITE_BATCH);
  for (size_t j = 0; j < shape.size(); ++j) Step();
  before = Step();
  after = Step();
}

std::complex<double> HfChannel::Tap::Step() {
  // The white values come a batch at a time; each is written twice in a ring twice the filter's
  // length, so that the filter always reads the last of them in one run.
  if (whiteLeft == 0) {
    std::fill(whiteReal.begin(), whiteReal.end(), 0.0f);
    std::fill(whiteImaginary.begin(), whiteImaginary.end(), 0.0f);
    real.Add(whiteReal.data(), static_cast<int>(whiteReal.size()));
    imaginary.Add(whiteImaginary.data(), static_cast<int>(whiteImaginary.size()));
    whiteLeft = whiteReal.size();
  }
  const size_t at = whiteReal.size() - whiteLeft--;
  const size_t length = shape.size();
  ring[newest] = ring[newest + length] = {whiteReal[at], whiteImaginary[at]};
  newest = newest + 1 == length ? 0 : newest + 1;
  // ring[newest .. newest + length) holds the last `length` values, oldest first.
  double gainReal = 0, gainImaginary = 0;
  for (size_t j = 0; j < length; ++j) {
    gainReal += shape[j] * ring[newest + j].real();
    gainImaginary += shape[j] * ring[newest + j].imag();
  }
  return {gainReal, gainImaginary};
}

HfChannel::HfChannel(const ChannelSettings& settings)
    : sampleRate_(settings.sampleRate),
      fading_(!settings.paths.empty()),
      offsetStep_(2 * M_PI * settings.offsetHz / settings.sampleRate),
      offsetHz_(settings.offsetHz),
      driftHzPerS_(settings.driftHzPerS) {
  hilbert_ = HilbertTaps(sampleRate_, LOWEST_PASSED_HZ, hilbertHalf_);
  if (fading_) {
    // Each path's delay as named, in samples: where one is no whole number of them, every path
    // comes the fraction's filter's half later, and that path through it.
    std::vector<double> exact;
    bool fractions = false;
    for (const ChannelPath& path : settings.paths) {
      double delay = path.delayMs * 1e-3 * sampleRate_;
      if (std::abs(delay - std::round(delay)) < 1e-9) delay = std::round(delay);
      fractions = fractions || delay != std::floor(delay);
      exact.push_back(delay);
    }
    const int late = fractions ? FRACTION_HALF : 0;
    leastDelay_ = *std::min_element(exact.begin(), exact.end()) + late;
    largestDelay_ = *std::max_element(exact.begin(), exact.end()) + late;
    history_ = static_cast<int>(std::ceil(largestDelay_)) + late;
    // Each path's share of the power: as its gain says against the others', all of them one.
    for (const ChannelPath& path : settings.paths) powers_ += std::pow(10.0, path.gainDb / 10);
    for (size_t p = 0; p < settings.paths.size(); ++p) {
      const double delay = exact[p] + late;
      taps_.emplace_back(StreamSeed(settings.seed, streams::PathReal(p)),
                         StreamSeed(settings.seed, streams::PathImaginary(p)),
                         static_cast<int>(std::floor(delay)), settings.paths[p].spreadHz, sampleRate_,
                         std::pow(10.0, settings.paths[p].gainDb / 10), powers_);
      Tap& tap = taps_.back();
      tap.exactDelay = exact[p];
      tap.spreadHz = settings.paths[p].spreadHz;
      tap.shiftPerSample = settings.paths[p].shiftHz / sampleRate_;
      tap.power = std::pow(10.0, settings.paths[p].gainDb / 10) / powers_;
      const ChannelPath& named = settings.paths[p];
      if (named.spreadHz == 0) {
        // Static: a fixed gain of the path's power, its phase at the tone the delay's alone.
        tap.scattered = false;
        tap.specular = std::sqrt(tap.power);
      } else if (!std::isnan(named.kDb)) {
        // Rician: the steady part K times the scattered part's power, the two the path's.
        const double k = std::pow(10.0, named.kDb / 10);
        const double scattered = std::sqrt(1 / (k + 1));
        for (double& value : tap.shape) value *= scattered;
        tap.before *= scattered;
        tap.after *= scattered;
        tap.specular = std::sqrt(tap.power * k / (k + 1));
      }
      const double rest = delay - std::floor(delay);
      if (rest > 0) {
        // Sample m of the taps weighs the sound FRACTION_HALF - 1 - m samples after the whole
        // delay: a sinc centred on the delay, under a Kaiser window, its sum one.
        const double windowBeta = KaiserBeta(RIPPLE_DB);
        double sum = 0;
        for (int m = 0; m < 2 * FRACTION_HALF; ++m) {
          const double t = m - (FRACTION_HALF - 1) - rest;
          const double sinc = std::sin(M_PI * t) / (M_PI * t);
          tap.fraction.push_back(sinc * KaiserWindow(t / FRACTION_HALF, windowBeta));
          sum += tap.fraction.back();
        }
        for (float& weight : tap.fraction) weight = weight / sum;
      }
    }
  }
  for (int i = 0; i < BLOCK; ++i) {
    cosine_.push_back(std::cos(offsetStep_ * i));
    sine_.push_back(std::sin(offsetStep_ * i));
  }
  waiting_.assign(BLOCK, 0);
  processed_.assign(BLOCK, 0);
  gainReal_.assign(BLOCK + 8, 0);
  gainImaginary_.assign(BLOCK + 8, 0);
  in_.assign(static_cast<size_t>(2 * hilbertHalf_ + BLOCK), 0);
  real_.assign(static_cast<size_t>(history_ + BLOCK), 0);
  imaginary_.assign(real_.size(), 0);
  delayedReal_.assign(BLOCK, 0);
  delayedImaginary_.assign(BLOCK, 0);
  outReal_.assign(BLOCK, 0);
  outImaginary_.assign(BLOCK, 0);
}

void HfChannel::Process(float* samples, int count) {
  // The sound goes through in whole blocks, counted from the start, so that what comes out does
  // not depend on how it was handed in: it comes out a block later.
  for (int done = 0; done < count;) {
    const int part = std::min(count - done, BLOCK - filled_);
    float* at = samples + done;
    std::copy_n(at, part, waiting_.data() + filled_);
    std::copy_n(processed_.data() + filled_, part, at);
    filled_ += part;
    done += part;
    if (filled_ == BLOCK) {
      ProcessBlock();
      filled_ = 0;
    }
  }
}

std::vector<PathStats> HfChannel::Paths() const {
  std::vector<PathStats> paths;
  for (const Tap& tap : taps_) {
    PathStats path;
    path.delaySamples = tap.exactDelay;
    path.spreadHz = tap.spreadHz;
    path.nominalPower = tap.power;
    path.meanPower = tap.powers ? tap.powerSum / static_cast<double>(tap.powers) : NAN;
    path.leastPower = tap.powers ? tap.leastPower : NAN;
    paths.push_back(path);
  }
  return paths;
}

void HfChannel::FadeBlock(const float* real, const float* imaginary) {
  // Each path's gain times the analytic signal its delay back, the gains interpolated between
  // the taps' steps.
  std::fill_n(outReal_.data(), BLOCK, 0.0f);
  std::fill_n(outImaginary_.data(), BLOCK, 0.0f);
  for (Tap& tap : taps_) {
    for (int i = 0; tap.scattered && i < BLOCK;) {
      // The samples up to the next step, along a straight line between two gains.
      const int left = static_cast<int>(std::ceil((1 - tap.phase) / tap.stepsPerSample));
      const int run = std::max(1, std::min(BLOCK - i, left));
      const std::complex<double> slope = (tap.after - tap.before) * tap.stepsPerSample;
      const std::complex<double> start = tap.before + (tap.after - tap.before) * tap.phase;
      FillLine(gainReal_.data() + i, start.real(), slope.real(), run);
      FillLine(gainImaginary_.data() + i, start.imag(), slope.imag(), run);
      tap.phase += run * tap.stepsPerSample;
      while (tap.phase >= 1) {
        tap.phase -= 1;
        tap.before = tap.after;
        tap.after = tap.Step();
      }
      i += run;
    }
    if (!tap.scattered) {
      std::fill_n(gainReal_.data(), BLOCK, static_cast<float>(tap.specular.real()));
      std::fill_n(gainImaginary_.data(), BLOCK, static_cast<float>(tap.specular.imag()));
    } else if (tap.specular != 0.0) {
      for (int i = 0; i < BLOCK; ++i) {
        gainReal_[static_cast<size_t>(i)] += static_cast<float>(tap.specular.real());
        gainImaginary_[static_cast<size_t>(i)] += static_cast<float>(tap.specular.imag());
      }
    }
    if (tap.shiftPerSample != 0) {
      // The path's own Doppler shift turns its gain, its phase found afresh at each block.
      const double start = std::fmod(static_cast<double>(blocks_ * BLOCK) * tap.shiftPerSample, 1.0);
      for (int i = 0; i < BLOCK; ++i) {
        const double turn = 2 * M_PI * (start + i * tap.shiftPerSample);
        const double c = std::cos(turn), s = std::sin(turn);
        const double re = gainReal_[static_cast<size_t>(i)], im = gainImaginary_[static_cast<size_t>(i)];
        gainReal_[static_cast<size_t>(i)] = re * c - im * s;
        gainImaginary_[static_cast<size_t>(i)] = re * s + im * c;
      }
    }
    // The block is given out after the next: its first sample is the one after that block's.
    if (fadeWatcher_) {
      fadeWatcher_->Gains((blocks_ + 1) * BLOCK, static_cast<size_t>(&tap - taps_.data()), taps_.size(),
                          gainReal_.data(), gainImaginary_.data(), BLOCK);
    }
    if (keepStats_) {
      for (int i = 0; i < BLOCK; ++i) {
        const double power =
            double{gainReal_[static_cast<size_t>(i)]} * gainReal_[static_cast<size_t>(i)] +
            double{gainImaginary_[static_cast<size_t>(i)]} * gainImaginary_[static_cast<size_t>(i)];
        tap.powerSum += power;
        tap.leastPower = std::min(tap.leastPower, power);
      }
      tap.powers += BLOCK;
    }
    if (tap.fraction.empty()) {
      AddPath(outReal_.data(), outImaginary_.data(), gainReal_.data(), gainImaginary_.data(),
              real - tap.delay, imaginary - tap.delay);
    } else {
      const int newest = FRACTION_HALF - 1 - tap.delay;
      Delay(delayedReal_.data(), real + newest, tap.fraction.data());
      Delay(delayedImaginary_.data(), imaginary + newest, tap.fraction.data());
      AddPath(outReal_.data(), outImaginary_.data(), gainReal_.data(), gainImaginary_.data(),
              delayedReal_.data(), delayedImaginary_.data());
    }
  }
}

void HfChannel::TurnBlock(const float* outReal, const float* outImaginary) {
  if (driftHzPerS_ != 0) {
    // The offset drifting: each sample's phase the integral of the offset up to it, whole cycles
    // taken out, on the time at which the sample comes out (a block later than it went in).
    const auto rate = static_cast<double>(sampleRate_);
    for (int i = 0; i < BLOCK; ++i) {
      const double t = static_cast<double>(offsetAt_ + BLOCK + i) / rate;
      const double turn = 2 * M_PI * WithinCycle(offsetHz_ * t + 0.5 * driftHzPerS_ * t * t);
      processed_[static_cast<size_t>(i)] = outReal[i] * std::cos(turn) - outImaginary[i] * std::sin(turn);
    }
    offsetAt_ += BLOCK;
  } else if (offsetStep_ != 0) {
    // The receiver tuned off: the analytic signal turned by the offset's phase, found afresh at
    // each block so that no error adds up.
    const double cycles = std::fmod(static_cast<double>(offsetAt_) * (offsetStep_ / (2 * M_PI)), 1.0);
    Turn(processed_.data(), outReal, outImaginary, cosine_.data(), sine_.data(), std::cos(2 * M_PI * cycles),
         std::sin(2 * M_PI * cycles));
    offsetAt_ += BLOCK;
  } else {
    std::copy_n(outReal, BLOCK, processed_.data());
  }
}

void HfChannel::ProcessBlock() {
  const int history = 2 * hilbertHalf_;
  std::copy_n(waiting_.data(), BLOCK, in_.data() + history);
  // The analytic signal hilbertHalf_ samples back: the sound there, and its Hilbert transform.
  float* real = real_.data() + history_;
  float* imaginary = imaginary_.data() + history_;
  std::copy_n(in_.data() + hilbertHalf_, BLOCK, real);
  HilbertBlock(imaginary, in_.data() + hilbertHalf_, hilbert_.data(), static_cast<int>(hilbert_.size()));
  const float* outReal = real;
  const float* outImaginary = imaginary;
  if (fading_) {
    FadeBlock(real, imaginary);
    outReal = outReal_.data();
    outImaginary = outImaginary_.data();
  }
  TurnBlock(outReal, outImaginary);
  ++blocks_;
  std::memmove(in_.data(), in_.data() + BLOCK, sizeof(float) * static_cast<size_t>(history));
  std::memmove(real_.data(), real_.data() + BLOCK, sizeof(float) * static_cast<size_t>(history_));
  std::memmove(imaginary_.data(), imaginary_.data() + BLOCK, sizeof(float) * static_cast<size_t>(history_));
}

}  // namespace sound
