// When a sample given to PipeWire's graph plays, as the graph's own timing tells it with each
// cycle, and the cycles that went by without the stream: the part of the PipeWire output that
// needs no server, so that it can be tried on any timeline, missed cycles and a card off the
// host's clock among them.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/live/gap_ledger.h"
#include "sound/live/play_time.h"

namespace sound {

// The graph's time as the stream reports it in a cycle.
struct GraphTime {
  int64_t nowNs = 0;       // the host's CLOCK_MONOTONIC when the driver's cycle began
  int64_t ticksPerS = 0;   // the graph's rate: its ticks in a second
  uint64_t ticks = 0;      // where the driver was at nowNs, in ticks
  int64_t delayTicks = 0;  // how long the graph and the device take from the stream to the ear
};

// The stream's samples go to the driver's ticks one to one (at the ratio of the two rates), from
// where the graph first took them, and are kept there. A cycle that passes the stream by is a gap
// of that cycle, in one of two ways:
// - the driver moves on a cycle further than the stream's samples: silence was played there.
//   Most often the stream is asked twice in the same cycle and catches up, and the sound goes on
//   where it was; otherwise the samples of the next cycle play a cycle late, and as many samples
//   after them are dropped (Skip) so that the sound is back where it was;
// - the stream is asked in time but hands its buffer over after the driver's next cycle began:
//   the graph played silence in its place, and the sound goes on where it was.
// Only samples of the stream's that the graph skipped (the stream ahead of the driver) move the
// clock: they went unheard, and the sound after them plays that much sooner.
class GraphClock {
 public:
  // The driver's clock: where tick 0 was by the soonest cycle of the last BASE_S (a cycle starts
  // late by however long the driver was held up, never early; a driver that loses a cycle of its
  // own plays all after it a cycle later, and is followed within BASE_S: a jump), and its rate by
  // the median of the slopes between cycles SLOPE_OVER_S apart over the last HISTORY_S (the
  // nominal until SLOPES_FOR_RATE of them are known). The soonest cycle of each BUCKET_S is kept.
  // HISTORY_S is the sound server's clock's, for the same reason (the floor of a busy machine's
  // times is reached less often, not never). The median of slopes and a base of one second make a
  // cycle the driver lost one jump rather than a rate pulled off for forty seconds: ten minutes on
  // a private PipeWire 0.3.65 with every core busy (bench/soak.sh ... busy pipewire) had 40 gaps
  // and a mapping that could not be timed before (bench/data/soak-pipewire-pw-busy-before-last-
  // clock.txt), 5 gaps after (soak-pipewire-pw-busy.txt), every cycle's state in
  // profiler-pipewire-pw-busy.txt.gz. RESUMING_CYCLES: that graph was seen to take a stream in again
  // over its first few cycles after a pause, asking twice in one of them now and then; four cover
  // them, and the Ctrl-Z tests on PipeWire hold with it.
  // DRIVER_CHANGE_NS, a principle: no driver is held up a quarter of a second while its graph
  // plays on, so a cycle that far off its clock is another driver's.
  static constexpr double HISTORY_S = 40;
  static constexpr double BASE_S = 1;
  static constexpr double SLOPE_OVER_S = 2;
  static constexpr size_t SLOPES_FOR_RATE = 10;
  static constexpr double BUCKET_S = 0.1;
  static constexpr int RESUMING_CYCLES = 4;
  // Further off its clock than a driver is ever held up, a cycle is another driver's.
  static constexpr double DRIVER_CHANGE_NS = 250e6;

  // The gaps found here (not the jumps of the clock) are counted into `gaps`, the output's.
  GraphClock(int sampleRate, GapLedger& gaps)
      : nominalNsPerSample_(1e9 / sampleRate), sampleRate_(sampleRate), gaps_(gaps) {
    // Room for every cycle kept (one a bucket over the history, and the two it keeps beyond) and
    // each one's slope, made here: the graph's thread allocates nothing.
    history_.reserve(HISTORY_ROOM);
    slopes_.reserve(HISTORY_ROOM);
  }

  // The cycle's request for `count` samples, from the stream's sample `read` on, at the host's
  // `hostNowNs`: when sample `read` plays. Until the graph has run a cycle with the stream in it,
  // the time is the host's and not settled.
  PlayTime Request(const GraphTime& time, int64_t read, int count, int64_t hostNowNs);
  // How many samples from `read` on the request is to drop before it hands its own: the time it
  // gave is for the first sample after them.
  int64_t Skip() const { return skip_; }
  // The request's samples were handed to the graph at the host's `doneNs`.
  void SamplesHandedAt(int64_t doneNs);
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
  // True when the cycle is another driver's.
  bool HearCycle(const GraphTime& time);
  void Gap(double ns) { gaps_.Count(std::llround(ns)); }

  double nominalNsPerSample_;
  int sampleRate_;
  static constexpr size_t HISTORY_ROOM = static_cast<size_t>(HISTORY_S / BUCKET_S) + 16;
  std::vector<Tick> history_;  // oldest first
  std::vector<double> slopes_;
  double nsPerSample_ = 0;
  double nsPerTick_ = 0;
  double baseNs_ = 0;  // the host's time of tick 0, by the driver's clock
  int64_t bucketStartNs_ = 0;
  bool given_ = false;
  bool running_ = false;  // a cycle has been heard since the first time was given
  uint64_t firstTicks_ = 0;
  bool anchored_ = false;
  double anchorTicks_ = 0;  // the tick that the stream's sample 0 plays at
  // A cycle the driver went on without the stream: at which tick it was seen, and by how much.
  bool behind_ = false;
  int64_t skip_ = 0;
  double behindTicks_ = 0;
  // The request under way: when its cycle began and how long the cycle is.
  int64_t cycleStartNs_ = 0;
  double cycleNs_ = 0;
  // The time given to the last request, and its first sample, to carry the clock over a pause;
  // and what the pauses added.
  double lastNs_ = 0;
  int64_t lastRead_ = 0;
  // Told from the program's thread while the graph's may be asking.
  std::atomic<bool> resuming_{false};
  std::atomic<int64_t> pausedNs_{0};
  int resumingLeft_ = 0;
  double pauseToAddNs_ = 0;
  double offsetNs_ = 0;
  GapLedger& gaps_;
};

}  // namespace sound
