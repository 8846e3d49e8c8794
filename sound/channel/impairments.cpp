#include "sound/channel/impairments.h"

namespace sound {

std::unique_ptr<Impairments> Impairments::For(const RendererSettings& settings) {
  const bool channel = !settings.channelPaths.empty() || settings.offsetHz != 0;
  if (!channel && settings.noiseSigma <= 0) return nullptr;
  auto impairments = std::make_unique<Impairments>();
  if (channel) {
    impairments->channel_ = std::make_unique<HfChannel>(
        ChannelSettings{settings.sampleRate, settings.channelPaths, settings.offsetHz, settings.noiseSeed});
  }
  if (settings.noiseSigma > 0) {
    impairments->noise_ = std::make_unique<GaussianNoise>(settings.noiseSeed, static_cast<float>(settings.noiseSigma));
  }
  return impairments;
}

void Impairments::Apply(float* samples, int count) {
  if (channel_) channel_->Process(samples, count);
  if (noise_) noise_->Add(samples, count);
}

}  // namespace sound
