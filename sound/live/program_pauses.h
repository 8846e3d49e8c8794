// The program's own pauses of a sound output (a stop with Ctrl-Z), as the output's thread takes
// them in: the output holds what it has from the machine time at which a pause began until the
// pause ends; what was keyed before it sounds to its end, and what comes after sounds after the
// pause as if the time paused had not been, so that no element is cut short and no write comes
// late.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sound {

class ProgramPauses {
 public:
  // Room for this many pauses is made at the start, so that the output's thread allocates nothing
  // as it takes them in (a run with more allocates for the rest).
  static constexpr size_t ROOM = 1024;
  ProgramPauses() {
    pauses_.reserve(ROOM);
    known_.reserve(ROOM);
  }
  // From any thread, one pause after the other: a pause from the machine time `atNs`, and its
  // end, `pausedNs` after it began.
  void Begin(int64_t atNs);
  void End(int64_t pausedNs);
  // Every ended pause, in all: the output's requests' shift. From any thread.
  int64_t PausedNs() const { return pausedNs_.load(std::memory_order_acquire); }

  // The output's thread, from here on.
  // The pauses as they now stand, taken in where they changed.
  void TakeIn();
  // Passes the pauses that a write at `timeNs` comes after, taking their shift; false while the
  // last of them has not ended (the write waits for it).
  bool Pass(int64_t timeNs) { return Before(timeNs, passed_, shiftNs_); }
  // The shift of the writes passed so far: the pauses they came after.
  int64_t WriteShiftNs() const { return shiftNs_; }
  // Whether a write at `timeNs` would pass, and with which shift, moving nothing.
  bool WouldPass(int64_t timeNs, int64_t& shiftNs) const {
    size_t passed = passed_;
    shiftNs = shiftNs_;
    return Before(timeNs, passed, shiftNs);
  }
  // A pause has begun and not yet ended.
  bool Going() const { return !known_.empty() && !known_.back().ended; }
  // True once after each request at which a pause had ended since the last.
  bool EndedSinceAsked();

 private:
  // Each from the machine time at which it began, and how long all pauses up to its end had
  // lasted (once it has ended).
  struct Pause {
    int64_t atNs;
    int64_t shiftAfterNs;
    bool ended;
  };
  // The same as Pass from `passed` pauses and their `shiftNs` on, moving those alone.
  bool Before(int64_t timeNs, size_t& passed, int64_t& shiftNs) const;

  // Written under the lock by Begin and End; the output's thread takes a copy when they change.
  std::mutex mutex_;
  std::vector<Pause> pauses_;
  std::atomic<uint32_t> changes_{0};
  std::atomic<int64_t> pausedNs_{0};
  uint32_t changesSeen_ = 0;
  std::vector<Pause> known_;
  size_t passed_ = 0;
  size_t endedSeen_ = 0;  // the pauses that had ended when last asked
  int64_t shiftNs_ = 0;
};

}  // namespace sound
