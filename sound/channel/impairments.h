// What happens to the sound between the transmitter and a decoder, as the options ask for it, in
// this order: the HF path with the neighbours' signals through paths of their own, the receiver's
// mistuning and drift; then at the receiver white noise, static crashes, steady carriers and the
// receiver's passband last. Each random stage from a seeded stream of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/channel/carriers.h"
#include "sound/channel/hf_channel.h"
#include "sound/channel/neighbours.h"
#include "sound/channel/noise.h"
#include "sound/channel/qrn.h"
#include "sound/channel/rx_filter.h"
#include "sound/synth/speaker_synth.h"

namespace sound {

struct ImpairmentSettings {
  // White Gaussian noise added to every sample from the first: its standard deviation (none at
  // 0) and its seed.
  double noiseSigma = 0;
  uint64_t seed = 1;  // the seed of every random stream: the noise's, the paths', the crashes'...
  // The HF path the sound goes through (none: straight to the receiver), and how far off the
  // receiver is tuned.
  std::vector<ChannelPath> channelPaths;
  double offsetHz = 0;
  // The whole signal drifting from the offset on, in Hz a minute (not the noise).
  double driftHzPerMin = 0;
  // Static crashes a second (none at 0), each a burst whose standard deviation as it begins is
  // qrnOnsetSigma (its level, DB above the signal's, made a sigma where the levels are planned).
  double qrnPerS = 0;
  double qrnPeakDb = 0;
  double qrnOnsetSigma = 0;
  bool Crashes() const { return qrnPerS > 0; }
  // Other RTTY stations beside ours, keyed as `neighbourKeyings` holds them, each made as
  // `neighbourSynth` makes ours and through paths like ours.
  std::vector<Neighbour> neighbours;
  std::shared_ptr<NeighbourKeyings> neighbourKeyings;
  SynthSettings neighbourSynth;
  bool Neighboured() const { return !neighbours.empty() && neighbourKeyings; }
  // Steady carriers at the receiver, at their frequencies and amplitudes.
  std::vector<Carrier> carriers;
  // The receiver's passband, after the noise; none where the top is 0.
  double rxLowHz = 0;
  double rxHighHz = 0;
  double rxTiltDb = 0;  // its gain rising that much across it
  bool Filter() const { return rxHighHz > 0; }

  bool Channel() const { return !channelPaths.empty() || offsetHz != 0 || driftHzPerMin != 0; }
  bool Noise() const { return noiseSigma > 0; }
};

// The sound as the options make it: the speaker's synthesis, and what happens to it on its way
// to a decoder.
struct SoundSettings {
  SynthSettings synth;
  ImpairmentSettings impairments;
  // A signal from outside in place of the speaker's is taken this many times its own level.
  double inputGain = 1;
};

// What the impairments did to a run's sound, where they kept count: the sound's power as it came
// in and as the channel gave it out (before the noise), the noise's own power, over `samples`;
// and each path of the channel.
struct ImpairmentStats {
  uint64_t samples = 0;
  double powerIn = 0;  // the sums of the squares of the samples
  double powerOut = 0;
  double noisePower = 0;
  std::vector<PathStats> paths;
};

class Impairments {
 public:
  // At `sampleRate`; none where the settings ask for no channel, no offset and no noise.
  static std::unique_ptr<Impairments> For(int sampleRate, const ImpairmentSettings& settings);
  // The channel alone (the HF path, the offset and the drift, the neighbours through it), and what
  // the receiver adds and takes (the noise, the crashes, the carriers, then its passband); none
  // where there is none.
  static std::unique_ptr<Impairments> ChannelOf(int sampleRate, ImpairmentSettings settings);
  static std::unique_ptr<Impairments> ReceiverOf(int sampleRate, ImpairmentSettings settings);

  // The next `count` samples of the sound, impaired in place.
  void Apply(float* samples, int count);
  // Counts kept of what Apply does from here on (the sound itself the same to the bit).
  void KeepStats();
  // The HF path's gains handed to `watcher` as they are made; false where there is no fading path.
  bool WatchFades(FadeWatcher* watcher);
  ImpairmentStats Stats() const;
  // The same over the samples from `from` to `to` of the sound as it came in, to the 10 ms spans
  // that the counts are kept in (the paths not included).
  ImpairmentStats StatsBetween(uint64_t from, uint64_t to) const;
  // How many samples later the sound comes out (the channel's earliest path, the passband's centre).
  double DelaySamples() const {
    return (channel_ ? channel_->DelaySamples() : 0) + (filter_ ? filter_->DelaySamples() : 0);
  }
  // What must follow the last sample for all of it to come out.
  int TailSamples() const {
    return (channel_ ? channel_->TailSamples() : 0) + (filter_ ? filter_->Taps() : 0);
  }

 private:
  std::unique_ptr<HfChannel> channel_;
  std::unique_ptr<Neighbours> neighbours_;
  std::unique_ptr<GaussianNoise> noise_;
  std::unique_ptr<Qrn> qrn_;
  std::unique_ptr<Carriers> carriers_;
  std::unique_ptr<RxFilter> filter_;
  bool keepStats_ = false;
  ImpairmentStats stats_;
  // Where kept: stats_ at the end of every span of 10 ms of the sound, and a call's pieces.
  uint64_t span_ = 1;
  std::vector<ImpairmentStats> sums_;
  std::vector<ImpairmentStats> pieces_;
  // A call's pieces cut, each piece's sum of squares taken into `into`, and the pieces counted.
  void CutPieces(int count);
  void SumPieces(const float* from, double ImpairmentStats::*into);
  void CountPieces();
  std::vector<float> noiseAlone_;  // a block's noise, where it is measured
};

}  // namespace sound
