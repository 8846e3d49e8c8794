// When a sample given to PipeWire's graph plays, as the graph's own timing tells it with each
// buffer: the part of the PipeWire output that needs no server, so that it can be tried on any
// timeline, a missed cycle or a card off the host's clock among them.
#pragma once

#include <cstdint>
#include <deque>

#include "sound/output_clock.h"

namespace sound {

// The graph's time as the stream reports it when a buffer is about to be queued.
struct GraphTime {
  int64_t nowNs = 0;       // the host's CLOCK_MONOTONIC when the driver's cycle began
  int64_t ticksPerS = 0;   // the graph's rate: its ticks in a second
  uint64_t ticks = 0;      // where the driver was at nowNs, in ticks
  int64_t delayTicks = 0;  // how long the graph and the device take from the stream to the ear
  uint64_t queued = 0;     // samples of the stream queued ahead of the new buffer
  uint64_t buffered = 0;   // samples of the stream held in its resampler
};

class GraphClock {
 public:
  // The card's rate is taken from the driver's ticks and times over the last HISTORY_S (a card
  // that warms by 20 ppm in ten minutes is followed within a part per million), once they span
  // RATE_FROM_S; the nominal rate before.
  static constexpr double HISTORY_S = 40;
  static constexpr double RATE_FROM_S = 1;

  explicit GraphClock(int sampleRate) : nominalNsPerSample_(1e9 / sampleRate), sampleRate_(sampleRate) {}

  // The time of a buffer about to be queued, whose first sample is the stream's sample `written`,
  // asked for at the host's `hostNowNs`. Until the graph has run a cycle with the stream in it,
  // the time is the host's and not settled.
  PlayTime Request(const GraphTime& time, int64_t written, int64_t hostNowNs);
  // The stream stood still for `pausedNs` by the host's clock. The graph takes it in again at
  // the start of one of its cycles, so the sound after it plays up to a cycle later or sooner
  // than the pause says: that difference becomes part of the latency, not a jump of the clock.
  void Paused(int64_t pausedNs);

  double NsPerSample() const { return nsPerSample_ > 0 ? nsPerSample_ : nominalNsPerSample_; }

 private:
  struct Tick {
    int64_t nowNs;
    uint64_t ticks;
  };
  void Hear(const GraphTime& time);

  double nominalNsPerSample_;
  int sampleRate_;
  std::deque<Tick> history_;
  double nsPerSample_ = 0;
  bool running_ = false;  // a cycle has been heard since the first time was given
  // The time given to the last buffer, and how many samples it held, to carry the clock over a
  // pause; and what the pauses added.
  double lastNs_ = 0;
  int64_t lastWritten_ = 0;
  bool given_ = false;
  uint64_t firstTicks_ = 0;
  bool resuming_ = false;
  int64_t pausedNs_ = 0;
  double offsetNs_ = 0;
};

}  // namespace sound
