// A signal from outside that an output takes as it comes (a sound input): its next samples at
// each request of the output, on the output's thread.
#pragma once

namespace sound {

class InputFeed {
 public:
  virtual ~InputFeed() = default;
  virtual void Take(float* out, int count) = 0;
};

}  // namespace sound
