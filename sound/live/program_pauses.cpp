#include "sound/live/program_pauses.h"

#include <algorithm>

namespace sound {

void ProgramPauses::Begin(int64_t atNs) {
  const std::lock_guard<std::mutex> lock(mutex_);
  pauses_.push_back({atNs, pausedNs_.load(std::memory_order_relaxed), false});
  changes_.fetch_add(1, std::memory_order_release);
}

void ProgramPauses::End(int64_t pausedNs) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (pauses_.empty() || pauses_.back().ended) return;
  const int64_t total = pausedNs_.load(std::memory_order_relaxed) + std::max<int64_t>(0, pausedNs);
  pauses_.back().shiftAfterNs = total;
  pauses_.back().ended = true;
  pausedNs_.store(total, std::memory_order_release);
  changes_.fetch_add(1, std::memory_order_release);
}

void ProgramPauses::TakeIn() {
  if (changes_.load(std::memory_order_acquire) == changesSeen_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  known_ = pauses_;
  changesSeen_ = changes_.load(std::memory_order_relaxed);
}

bool ProgramPauses::Before(int64_t timeNs, size_t& passed, int64_t& shiftNs) const {
  while (passed < known_.size() && timeNs > known_[passed].atNs) {
    if (!known_[passed].ended) return false;
    shiftNs = known_[passed].shiftAfterNs;
    ++passed;
  }
  return true;
}

bool ProgramPauses::EndedSinceAsked() {
  const size_t ended = known_.size() - (Going() ? 1 : 0);
  const bool since = ended > endedSeen_;
  endedSeen_ = ended;
  return since;
}

}  // namespace sound
