#include "sound/channel/neighbours.h"

#include <cmath>
#include <memory>

#include "sound/channel/random_streams.h"

namespace sound {
namespace {

constexpr uint16_t PORT_B = 0x61;
constexpr uint8_t SPEAKER_ON = 0x03;
// Neighbours on the same text start this many characters apart, so that no two key alike.
constexpr size_t STAGGER = 13;

}  // namespace

struct Neighbours::Station {
  SpeakerSynth synth;
  HfChannel channel;
  size_t next;                             // the character keyed next, in its text
  int64_t nextNs = 0;                      // when it begins, on the neighbour's own time
  const KeyedCharacter* keying = nullptr;  // the character being keyed
  size_t written = 0;                      // its writes applied so far
  int64_t startNs = 0;                     // when it began
  Station(const SynthSettings& synthSettings, const ChannelSettings& channelSettings, size_t first)
      : synth(synthSettings), channel(channelSettings), next(first) {}
};

Neighbours::Neighbours(const SynthSettings& synth, const ChannelSettings& channel,
                       const std::vector<Neighbour>& neighbours, std::shared_ptr<NeighbourKeyings> keyings)
    : keyings_(std::move(keyings)) {
  for (size_t k = 0; k < neighbours.size(); ++k) {
    SynthSettings own = synth;
    own.amplitude = synth.amplitude * std::pow(10.0, neighbours[k].db / 20);
    ChannelSettings path = channel;
    path.offsetHz += neighbours[k].offsetHz;
    path.seed = StreamSeed(channel.seed, streams::Neighbour(k));
    stations_.push_back(std::make_unique<Station>(own, path, k * STAGGER));
    // The station's speaker sounds from the start; its first character starts its tone.
    stations_.back()->synth.Write(0, PORT_B, SPEAKER_ON);
  }
  // Room for any block an output asks for at once, made here rather than where the sound is made.
  sound_.resize(16 * HfChannel::BLOCK);
}

Neighbours::~Neighbours() = default;

void Neighbours::Add(float* out, int count) {
  if (sound_.size() < static_cast<size_t>(count)) sound_.resize(static_cast<size_t>(count));
  for (const std::unique_ptr<Station>& station : stations_) {
    SpeakerSynth& synth = station->synth;
    synth.Reserve(count);
    const int64_t horizonNs = synth.Mapping().TimeOfSample(synth.Position() + count);
    // Its writes up to the block's end; each character at the speed standing as it begins.
    for (;;) {
      if (station->keying && station->written < station->keying->writes.size()) {
        const hw::PortEvent& write = station->keying->writes[station->written];
        const int64_t timeNs = station->startNs + write.timeNs;
        if (timeNs >= horizonNs) break;
        synth.Write(timeNs, write.port, write.value);
        ++station->written;
        continue;
      }
      if (station->nextNs >= horizonNs) break;
      const int speed = keyings_->speed.load(std::memory_order_relaxed);
      const std::vector<KeyedCharacter>& text = keyings_->speeds[static_cast<size_t>(speed)];
      station->keying = &text[station->next % text.size()];
      station->written = 0;
      station->startNs = station->nextNs;
      station->nextNs += station->keying->lengthNs;
      station->next = (station->next + 1) % text.size();
    }
    synth.RunTo(horizonNs);
    synth.Read(sound_.data(), count);
    station->channel.Process(sound_.data(), count);
    for (int i = 0; i < count; ++i) out[i] += sound_[static_cast<size_t>(i)];
  }
}

}  // namespace sound
