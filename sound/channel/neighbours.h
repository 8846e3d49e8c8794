// Neighbours: other RTTY stations beside ours, each keyed from a text of its own, its tones an
// offset from ours and its level against ours, coming through the same kind of HF path with fades
// of its own. A neighbour's keying is made beforehand (by whoever has a keyer) at each of the speeds
// it may be asked for, a character at a time; the speed a neighbour keys its next character at is
// the one set when that character begins, so that it keys at the shift and speed of ours.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "hardware/event_queue.h"
#include "sound/channel/hf_channel.h"
#include "sound/synth/speaker_synth.h"

namespace sound {

// One character as a keyer keyed it: its port writes, each at its time from the character's start,
// and how long it lasts.
struct KeyedCharacter {
  int64_t lengthNs = 0;
  std::vector<hw::PortEvent> writes;
};

// A text keyed at every speed, the same characters one for one at each (a shift state the same at
// every speed), in the order they repeat; and the speed the next character is keyed at, which may
// be set from any thread.
struct NeighbourKeyings {
  std::vector<std::vector<KeyedCharacter>> speeds;
  std::atomic<int> speed{0};
};

struct Neighbour {
  double offsetHz = 0;  // its tones against ours
  double db = 0;        // its level against ours
};

class Neighbours {
 public:
  // `synth` as ours is made (its amplitude ours), `channel` as ours goes through it (its offset and
  // drift ours); each neighbour's paths fade from streams of their own.
  Neighbours(const SynthSettings& synth, const ChannelSettings& channel,
             const std::vector<Neighbour>& neighbours, std::shared_ptr<NeighbourKeyings> keyings);
  ~Neighbours();
  // The neighbours' sound of the next `count` samples added to `out`.
  void Add(float* out, int count);

 private:
  struct Station;
  std::shared_ptr<NeighbourKeyings> keyings_;
  std::vector<std::unique_ptr<Station>> stations_;
  std::vector<float> sound_;
};

}  // namespace sound
