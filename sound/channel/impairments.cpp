#include "sound/channel/impairments.h"

namespace sound {

std::unique_ptr<Impairments> Impairments::For(int sampleRate, const ImpairmentSettings& settings) {
  const bool channel = settings.Channel();
  if (!channel && !settings.Noise() && !settings.Filter() && !settings.Crashes() && settings.carriers.empty() &&
      !settings.Neighboured()) {
    return nullptr;
  }
  auto impairments = std::make_unique<Impairments>();
  if (channel) {
    impairments->channel_ = std::make_unique<HfChannel>(
        ChannelSettings{sampleRate, settings.channelPaths, settings.offsetHz, settings.noiseSeed, settings.driftHzPerMin / 60});
  }
  if (settings.Neighboured()) {
    impairments->neighbours_ = std::make_unique<Neighbours>(
        settings.neighbourSynth,
        ChannelSettings{sampleRate, settings.channelPaths, settings.offsetHz, settings.noiseSeed, settings.driftHzPerMin / 60},
        settings.neighbours, settings.neighbourKeyings);
  }
  if (settings.Noise()) {
    impairments->noise_ = std::make_unique<GaussianNoise>(settings.noiseSeed, static_cast<float>(settings.noiseSigma));
  }
  if (settings.Crashes()) {
    impairments->qrn_ = std::make_unique<Qrn>(settings.noiseSeed, settings.qrnPerS, sampleRate, settings.qrnOnsetSigma);
  }
  if (!settings.carriers.empty()) impairments->carriers_ = std::make_unique<Carriers>(settings.carriers, sampleRate);
  if (settings.Filter()) impairments->filter_ = std::make_unique<RxFilter>(sampleRate, settings.rxLowHz, settings.rxHighHz);
  return impairments;
}

std::unique_ptr<Impairments> Impairments::ChannelOf(int sampleRate, ImpairmentSettings settings) {
  settings.noiseSigma = 0;
  settings.qrnPerS = 0;
  settings.carriers.clear();
  settings.rxLowHz = settings.rxHighHz = 0;
  return For(sampleRate, settings);
}

std::unique_ptr<Impairments> Impairments::NoiseOf(int sampleRate, ImpairmentSettings settings) {
  settings.channelPaths.clear();
  settings.offsetHz = 0;
  settings.driftHzPerMin = 0;
  settings.neighbours.clear();
  return For(sampleRate, settings);
}

namespace {

double SumOfSquares(const float* samples, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += double{samples[i]} * samples[i];
  return sum;
}

}  // namespace

void Impairments::Apply(float* samples, int count) {
  if (!keepStats_) {
    if (channel_) channel_->Process(samples, count);
    if (neighbours_) neighbours_->Add(samples, count);
    if (noise_) noise_->Add(samples, count);
    if (qrn_) qrn_->Add(samples, count);
    if (carriers_) carriers_->Add(samples, count);
    if (filter_) filter_->Process(samples, count);
    return;
  }
  stats_.samples += static_cast<uint64_t>(count);
  stats_.powerIn += SumOfSquares(samples, count);
  if (channel_) channel_->Process(samples, count);
  stats_.powerOut += SumOfSquares(samples, count);
  if (neighbours_) neighbours_->Add(samples, count);
  if (noise_) {
    // The noise made alone and then added: each sample gets the same value as it would straight.
    noiseAlone_.assign(static_cast<size_t>(count), 0.0f);
    noise_->Add(noiseAlone_.data(), count);
    stats_.noisePower += SumOfSquares(noiseAlone_.data(), count);
    for (int i = 0; i < count; ++i) samples[i] += noiseAlone_[static_cast<size_t>(i)];
  }
  if (qrn_) qrn_->Add(samples, count);
  if (carriers_) carriers_->Add(samples, count);
  if (filter_) filter_->Process(samples, count);
}

void Impairments::KeepStats() {
  keepStats_ = true;
  if (channel_) channel_->KeepStats();
}

ImpairmentStats Impairments::Stats() const {
  ImpairmentStats stats = stats_;
  if (channel_) stats.paths = channel_->Paths();
  return stats;
}

}  // namespace sound
