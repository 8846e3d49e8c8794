#include "sound/channel/carriers.h"

#include <cmath>

namespace sound {

Carriers::Carriers(const std::vector<Carrier>& carriers, int sampleRate)
    : carriers_(carriers), sampleRate_(sampleRate) {}

void Carriers::Add(float* out, int count) {
  for (const Carrier& carrier : carriers_) {
    // Each block's phase found afresh from the sample count, so that no error adds up.
    const double cycles = carrier.hz / sampleRate_;
    const double start = std::fmod(static_cast<double>(at_) * cycles, 1.0);
    for (int i = 0; i < count; ++i)
      out[i] += static_cast<float>(carrier.amplitude * std::sin(2 * M_PI * (start + i * cycles)));
  }
  at_ += count;
}

}  // namespace sound
