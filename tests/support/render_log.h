// What the tests and the benchmarks watch of a rendering: the transitions it placed, or the
// requests it was asked.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/synth/speaker_synth.h"

namespace test {

// The exact sample position of every transition placed, into `positions` (none where it is null).
class TransitionLog : public sound::RenderWatcher {
 public:
  explicit TransitionLog(std::vector<double>* positions) : positions_(positions) {}
  void Placed(double position) override {
    if (positions_) positions_->push_back(position);
  }

 private:
  std::vector<double>* positions_;
};

// Every request of the output: the host's time (from machine time 0), its first sample, its length.
class RequestLog : public sound::RenderWatcher {
 public:
  struct Request {
    int64_t hostNs;
    int64_t position;
    int count;
  };
  // Room for `expected` requests, so that the rendering thread allocates nothing for them.
  explicit RequestLog(size_t expected) { requests_.reserve(expected); }
  void Requested(int64_t hostNs, int64_t position, int count) override {
    requests_.push_back({hostNs, position, count});
  }
  const std::vector<Request>& Requests() const { return requests_; }

 private:
  std::vector<Request> requests_;
};

}  // namespace test
