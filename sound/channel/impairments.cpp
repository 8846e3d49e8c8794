#include "sound/channel/impairments.h"

namespace sound {

std::unique_ptr<Impairments> Impairments::For(int sampleRate, const ImpairmentSettings& settings) {
  const bool channel = settings.Channel();
  if (!channel && !settings.Noise()) return nullptr;
  auto impairments = std::make_unique<Impairments>();
  if (channel) {
    impairments->channel_ = std::make_unique<HfChannel>(
        ChannelSettings{sampleRate, settings.channelPaths, settings.offsetHz, settings.noiseSeed});
  }
  if (settings.Noise()) {
    impairments->noise_ = std::make_unique<GaussianNoise>(settings.noiseSeed, static_cast<float>(settings.noiseSigma));
  }
  return impairments;
}

std::unique_ptr<Impairments> Impairments::ChannelOf(int sampleRate, ImpairmentSettings settings) {
  settings.noiseSigma = 0;
  return For(sampleRate, settings);
}

std::unique_ptr<Impairments> Impairments::NoiseOf(int sampleRate, ImpairmentSettings settings) {
  settings.channelPaths.clear();
  settings.offsetHz = 0;
  return For(sampleRate, settings);
}

void Impairments::Apply(float* samples, int count) {
  if (channel_) channel_->Process(samples, count);
  if (noise_) noise_->Add(samples, count);
}

}  // namespace sound
