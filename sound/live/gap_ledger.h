// What an output lost of the sound: each gap in what it played counted once, by the output alone
// (it alone knows what it played), and how long the gaps lasted in all. The renderer is told only
// how far the output's time jumped, to place the sound anew.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "sound/live/play_time.h"

namespace sound {

struct Gaps {
  uint64_t count = 0;
  int64_t ns = 0;
};
// The gaps of two ledgers together: an output whose threads each count their own.
inline Gaps operator+(Gaps a, Gaps b) { return {a.count + b.count, a.ns + b.ns}; }
// The gaps as a message says them: "N times (M ms in all)".
inline std::string TimesAndLength(const Gaps& gaps) {
  return std::to_string(gaps.count) + (gaps.count == 1 ? " time (" : " times (") +
         std::to_string((gaps.ns + 500'000) / 1'000'000) + " ms in all)";
}

// One thread's count of gaps: it alone counts into it, and any thread may read it. An output that
// finds gaps on more than one thread keeps a ledger for each and sums them.
class GapLedger {
 public:
  // A gap of `ns`, from the ledger's thread.
  void Count(int64_t ns) {
    ns_.fetch_add(ns, std::memory_order_relaxed);
    count_.fetch_add(1, std::memory_order_release);
  }
  // The last gap counted lasted `ns` longer (or shorter, below 0) than it was counted.
  void Lengthen(int64_t ns) { ns_.fetch_add(ns, std::memory_order_relaxed); }
  // From any thread.
  Gaps Read() const { return {count_.load(std::memory_order_acquire), ns_.load(std::memory_order_relaxed)}; }

 private:
  std::atomic<uint64_t> count_{0};
  std::atomic<int64_t> ns_{0};
};

// The times an output gives its requests, watched for a jump: a request whose first sample plays
// more than JUMP_NS later than the last request's samples ran out (the output ran dry, or took a
// gap in). An output's clock, however it is read, moves by no more than microseconds between two
// requests otherwise: the wander of a card or of a loop that filters its requests.
class RequestTimes {
 public:
  static constexpr double JUMP_NS = 1'000'000;

  // The request for `count` samples at `play`: how far its time jumped (0 where it did not). The
  // first settled request after the output started or paused is where its time goes on from; a
  // request while the clock finds itself again is taken as going on from the last.
  double Jump(const PlayTime& play, int count) {
    if (!play.settled) {
      lastCount_ += count;
      return 0;
    }
    const double expectedNs = lastNs_ + lastCount_ * lastNsPerSample_;
    const bool known = known_;
    known_ = true;
    lastNs_ = play.hostNs;
    lastCount_ = count;
    lastNsPerSample_ = play.nsPerSample > 0 ? play.nsPerSample : nominalNsPerSample_;
    if (!known) return 0;
    const double jumpNs = play.hostNs - expectedNs;
    return jumpNs > JUMP_NS ? jumpNs : 0;
  }
  // The output paused: its time goes on from its next request.
  void Paused() { known_ = false; }

  explicit RequestTimes(double nominalNsPerSample) : nominalNsPerSample_(nominalNsPerSample) {}

 private:
  double nominalNsPerSample_;
  bool known_ = false;
  double lastNs_ = 0;
  double lastCount_ = 0;
  double lastNsPerSample_ = 0;
};

// Both, as an output that counts the jumps of its own time uses them: each jump counted as a gap
// and handed on with the request's time.
class JumpCounter {
 public:
  explicit JumpCounter(double nominalNsPerSample) : times_(nominalNsPerSample) {}
  // The output starts at another rate: its time goes on from its next request.
  void Start(double nominalNsPerSample) { times_ = RequestTimes(nominalNsPerSample); }
  PlayTime Counted(PlayTime play, int count) {
    play.jumpNs = times_.Jump(play, count);
    if (play.jumpNs > 0) ledger_.Count(static_cast<int64_t>(play.jumpNs));
    return play;
  }
  void Paused() { times_.Paused(); }
  Gaps Read() const { return ledger_.Read(); }

 private:
  RequestTimes times_;
  GapLedger ledger_;
};

}  // namespace sound
