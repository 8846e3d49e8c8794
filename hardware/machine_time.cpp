#include "hardware/machine_time.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace hw {
namespace {

constexpr int64_t NS_PER_S = 1'000'000'000;
constexpr int64_t STOP_POLL_NS = 1'000'000;

class MonotonicClock final : public HostClock {
 public:
  int64_t NowNs() override {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * NS_PER_S + now.tv_nsec;
  }
  void SleepUntilNs(int64_t deadlineNs) override {
    const timespec deadline = {static_cast<time_t>(deadlineNs / NS_PER_S),
                               static_cast<long>(deadlineNs % NS_PER_S)};
    // A signal that ends the program ends it here too; one that does not, resumes the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
  }
};

class StandingClock final : public HostClock {
 public:
  int64_t NowNs() override { return 0; }
  void SleepUntilNs(int64_t) override {}
};

// The clock must stay declared above the machine, whose constructor already reads it.
StandingClock standingClock;
MachineTime builtIn(standingClock, Pacing::kFree);
MachineTime* installed = &builtIn;

}  // namespace

HostClock& SystemClock() {
  static MonotonicClock clock;
  return clock;
}

HostClock& StoppedClock() { return standingClock; }

int64_t ScaledClock::NowNs() {
  return originNs_ +
         static_cast<int64_t>(std::llround(static_cast<double>(base_.NowNs() - originNs_) / hostNsPerNs_));
}

void ScaledClock::SleepUntilNs(int64_t deadlineNs) {
  base_.SleepUntilNs(originNs_ + static_cast<int64_t>(std::llround(
                                     static_cast<double>(deadlineNs - originNs_) * hostNsPerNs_)));
}

MachineTime::MachineTime(HostClock& host, Pacing pacing)
    : host_(host), pacing_(pacing), originNs_(host.NowNs()) {}

// A target at or behind the present count is dropped, and the follower is not told.
void MachineTime::MoveTo(int64_t machineNs) {
  if (machineNs <= nowNs_) return;
  nowNs_ = machineNs;
  if (follower_) follower_->MachineTimeMoved(nowNs_);
}

void MachineTime::Advance(int64_t ns) {
  nowNs_ += ns;
  if (follower_) follower_->MachineTimeMoved(nowNs_);
  if (pacing_ == Pacing::kRealTime) host_.SleepUntilNs(originNs_ + nowNs_);
  while (stopNotes_.load(std::memory_order_acquire) != stopNotesSeen_) {
    const int64_t stopHostNs = stoppedAtPacingNs_.load(std::memory_order_relaxed) - originNs_;
    const int64_t stoppedNs = TakeStop();
    if (pacing_ == Pacing::kFree) {
      if (inputIdles_) MoveTo(host_.NowNs() - originNs_);
      continue;
    }
    // The hold under way when the process stopped goes on for what was left of it.
    MoveTo(std::max(nowNs_ > stopHostNs ? nowNs_ + stoppedNs : nowNs_, host_.NowNs() - originNs_));
    host_.SleepUntilNs(originNs_ + nowNs_);
  }
}

void MachineTime::Idle() {
  if (stopNotes_.load(std::memory_order_acquire) != stopNotesSeen_) TakeStop();  // idled through it
  const int64_t leastNs = nowNs_ + (idledOnce_ ? inputGapNs_ : firstIdleNs_);
  idledOnce_ = true;
  if (!inputIdles_) {
    MoveTo(leastNs);
    return;
  }
  MoveTo(std::max(host_.NowNs() - originNs_, leastNs));
}

void MachineTime::IdleSoFar() {
  if (!inputIdles_ || (!idledOnce_ && firstIdleNs_ > 0) || inputGapNs_ > 0 ||
      stopping_.load(std::memory_order_acquire))
    return;
  if (stopNotes_.load(std::memory_order_acquire) != stopNotesSeen_) TakeStop();
  MoveTo(host_.NowNs() - originNs_);
}

void MachineTime::TakeInputWithoutIdling(int64_t firstNs) {
  inputIdles_ = false;
  firstIdleNs_ = firstNs;
}

void MachineTime::NoteStopping() { NoteStopping(host_.NowNs()); }

void MachineTime::NoteContinued() { NoteContinued(host_.NowNs()); }

void MachineTime::NoteStopping(int64_t pacingNs) {
  stoppedAtPacingNs_.store(pacingNs, std::memory_order_relaxed);
  stopping_.store(true, std::memory_order_release);
  stopNotes_.fetch_add(1, std::memory_order_acq_rel);
}

void MachineTime::NoteContinued(int64_t pacingNs) {
  if (stopping_.load(std::memory_order_acquire)) {
    stoppedForNs_.fetch_add(pacingNs - stoppedAtPacingNs_.load(std::memory_order_relaxed),
                            std::memory_order_relaxed);
    stopping_.store(false, std::memory_order_release);
  }
  stopNotes_.fetch_add(1, std::memory_order_acq_rel);
}

int64_t MachineTime::TakeStop() {
  // Between the note and the stop itself the program's thread may still run: it waits for the
  // stop to come and go rather than run on into it.
  while (stopping_.load(std::memory_order_acquire)) host_.SleepUntilNs(host_.NowNs() + STOP_POLL_NS);
  // The count is read before the time is taken, so a later note still shows as unseen.
  stopNotesSeen_ = stopNotes_.load(std::memory_order_acquire);
  // Resetting to 0 counts each stopped span once, even when several have added up.
  return stoppedForNs_.exchange(0, std::memory_order_relaxed);
}

// Null puts the built-in machine back.
void InstallMachine(MachineTime* machine) { installed = machine ? machine : &builtIn; }

MachineTime& Machine() { return *installed; }

}  // namespace hw
