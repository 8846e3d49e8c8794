// Steady carriers at the receiver, each at its own frequency and level, as a neighbour's
// unmodulated carrier or a birdie is heard: unfaded sines, each from a phase of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace sound {

struct Carrier {
  double hz = 0;
  double amplitude = 0;  // of the sine, full scale 1
};

class Carriers {
 public:
  Carriers(const std::vector<Carrier>& carriers, int sampleRate);
  // The carriers of the next `count` samples added to `out`.
  void Add(float* out, int count);

 private:
  std::vector<Carrier> carriers_;
  int sampleRate_;
  int64_t at_ = 0;
};

}  // namespace sound
