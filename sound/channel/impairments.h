// What happens to the sound between the transmitter and a decoder, as the options ask for it:
// the HF path and the receiver's mistuning, then white noise, each from seeded streams of its
// own.
#pragma once

#include <memory>

#include "sound/channel/hf_channel.h"
#include "sound/channel/noise.h"
#include "sound/live/renderer.h"

namespace sound {

class Impairments {
 public:
  // None where the settings ask for no channel, no offset and no noise.
  static std::unique_ptr<Impairments> For(const RendererSettings& settings);

  // The next `count` samples of the sound, impaired in place.
  void Apply(float* samples, int count);
  // How many samples later the sound comes out (the channel's earliest path).
  double DelaySamples() const { return channel_ ? channel_->DelaySamples() : 0; }
  // What must follow the last sample for all of it to come out.
  int TailSamples() const { return channel_ ? channel_->TailSamples() : 0; }

 private:
  std::unique_ptr<HfChannel> channel_;
  std::unique_ptr<GaussianNoise> noise_;
};

}  // namespace sound
