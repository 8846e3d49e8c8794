// The emulated PC's own time. Its processor runs in machine time, as an emulator's does: one
// iteration of a busy-wait costs exactly a microsecond of it, and port writes, the time of day
// and the sound all follow it. Only the pacer looks at the host's clock, so that machine time
// never runs ahead of it; whatever the host's scheduler does to the program's thread, every
// keyed element lasts exactly its count of iterations.
#pragma once

#include <atomic>
#include <cstdint>

namespace hw {

// One iteration of the delay loop on the emulated PC: the machine for which a delay value of
// 1000 makes the millisecond delay unit.
constexpr int64_t ITERATION_NS = 1000;
// The iterations of a millisecond on the emulated PC: the delay value of the millisecond unit.
constexpr int64_t ITERATIONS_PER_MS = 1'000'000 / ITERATION_NS;

// Where the host's time comes from, and how the program's thread waits for it.
class HostClock {
 public:
  virtual ~HostClock() = default;
  // CLOCK_MONOTONIC, in nanoseconds.
  virtual int64_t NowNs() = 0;
  // Returns once NowNs() has reached `deadlineNs`; at once when it has already.
  virtual void SleepUntilNs(int64_t deadlineNs) = 0;
};

// CLOCK_MONOTONIC, waited for with absolute deadlines, so that sleeps never add up an error.
HostClock& SystemClock();

// Another clock that runs `hostNsPerNs` times slower than `base` from the moment it is made: a
// machine paced by it runs that much slower than the host, as a sound card off its nominal clock
// hears it.
class ScaledClock final : public HostClock {
 public:
  ScaledClock(HostClock& base, double hostNsPerNs)
      : base_(base), hostNsPerNs_(hostNsPerNs), originNs_(base.NowNs()) {}
  int64_t NowNs() override;
  void SleepUntilNs(int64_t deadlineNs) override;

 private:
  HostClock& base_;
  double hostNsPerNs_;
  int64_t originNs_;
};
// A host clock that stands still: machine time then moves only by what the program runs, and
// every stamp is the same on every run (tests, benchmarks).
HostClock& StoppedClock();

// Told on the program's thread, right after machine time has moved, where it stands now.
class MachineTimeFollower {
 public:
  virtual ~MachineTimeFollower() = default;
  virtual void MachineTimeMoved(int64_t machineNs) = 0;
};

enum class Pacing {
  kRealTime,  // the thread sleeps until the host has caught up with machine time: a sound card
  kFree,      // no sleeping: tests, benchmarks and a sound file run at full speed
};

class MachineTime {
 public:
  // Machine time 0 is the host's time now.
  MachineTime(HostClock& host, Pacing pacing);

  int64_t NowNs() const { return nowNs_; }
  // The pacing clock's reading at machine time 0. The pacing clock is the host clock the machine
  // was made with: CLOCK_MONOTONIC, or a clock that much slower where the samples are taken off
  // their rate (ScaledClock). `hostNs` elsewhere is CLOCK_MONOTONIC alone.
  int64_t PacingOriginNs() const { return originNs_; }

  // The emulated processor has spent `ns`: machine time moves on, then the pacer waits for the
  // host. A thread that the host held up runs on without waiting until it has caught up.
  void Advance(int64_t ns);
  // After a blocking wait for input: the machine idled, so machine time is brought up to the
  // host's clock. It never moves back.
  void Idle();
  // In the middle of a wait for input: the time idled so far, so that what follows machine time
  // (a file's sound) is written as the wait goes on, not only at its end. Nothing where waits take
  // no time, where they idle a least of their own (the first, a gap between keys), or during a stop.
  void IdleSoFar();
  // Keys that come from a pipe or a file rather than a person: from here on a wait for input
  // takes no machine time, but for the first, which idles `firstNs` (the idle tone before the
  // first key, for a decoder to find the carrier). Nor does a stop move machine time: what the
  // machine does is then a function of its input alone.
  void TakeInputWithoutIdling(int64_t firstNs);
  // Keys from a pipe or a file taken `gapNs` apart: every wait for input after the first idles
  // that long at least (where waits take no time, exactly that long), so that a scripted key's
  // test lasts as long as the script says.
  void SetInputGap(int64_t gapNs) { inputGapNs_ = gapNs; }
  // Keys from a pipe on a sound output: the waits idle as a person's do, but the first idles at
  // least `firstNs` (the first from this call on), so that the idle tone sounds that long before
  // the first test for a decoder to find the carrier, however soon the keys come.
  void IdleAtLeastAtFirst(int64_t firstNs) {
    firstIdleNs_ = firstNs;
    idledOnce_ = false;
  }

  // Job control, from any thread: the process is about to stop (Ctrl-Z), and it has been
  // continued. The time stopped is idle time of the machine. When the program's thread next
  // runs, a hold that was under way at the stop lasts the time stopped longer; in any case
  // machine time is then at least the host's again, so nothing is keyed faster to catch up.
  void NoteStopping();
  void NoteContinued();
  // The same, with the pacing clock's time of the stop or the continue (PacingNowNs) as the caller
  // took it.
  void NoteStopping(int64_t pacingNs);
  void NoteContinued(int64_t pacingNs);
  int64_t PacingNowNs() { return host_.NowNs(); }

  void SetFollower(MachineTimeFollower* follower) { follower_ = follower; }

 private:
  HostClock& host_;
  Pacing pacing_;
  int64_t originNs_;
  int64_t nowNs_ = 0;
  MachineTimeFollower* follower_ = nullptr;
  bool inputIdles_ = true;
  int64_t firstIdleNs_ = 0;
  int64_t inputGapNs_ = 0;
  bool idledOnce_ = false;

  // Waits out a stop that has been announced and not yet ended; the host's nanoseconds stopped
  // since the last call.
  int64_t TakeStop();
  void MoveTo(int64_t machineNs);
  std::atomic<uint32_t> stopNotes_{0};  // counted at each stop and each continue
  uint32_t stopNotesSeen_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> stoppedAtPacingNs_{0};
  std::atomic<int64_t> stoppedForNs_{0};
};

// The machine that the program's code runs on. The built-in one runs free on a host clock that
// stands still, so without an installed machine a hold takes no time, an idle moves nothing,
// and every stamp is the same on every run. The caller keeps ownership.
void InstallMachine(MachineTime* machine);
MachineTime& Machine();

// Iterations of a busy-wait on the emulated processor.
inline void RunIterations(uint64_t iterations) {
  Machine().Advance(static_cast<int64_t>(iterations) * ITERATION_NS);
}

}  // namespace hw
