// Channel 2 of the 8254 interval timer and the speaker bits of system control port B, as
// wired to the PC speaker. A pure model: port writes in at timer ticks, speaker transitions
// out, in integer ticks of the timer's input clock. No clock, no samples, no sound library.
#pragma once

#include <cstdint>
#include <vector>

namespace hw {

// The speaker's drive: 0 while port B's speaker bit is clear, else +1 while channel 2's output
// is high and -1 while it is low.
struct SpeakerTransition {
  int64_t tick;
  int8_t level;
  bool operator==(const SpeakerTransition&) const = default;
};

// The timer's tick at machine time `ns`, for an input clock of `clockHz`: whole seconds of ticks
// exactly, then the part second, truncated.
inline int64_t TickOfTime(int64_t ns, uint32_t clockHz) {
  constexpr int64_t NS_PER_S = 1'000'000'000;
  return ns / NS_PER_S * clockHz + ns % NS_PER_S * clockHz / NS_PER_S;
}

class PitChannel2 {
 public:
  // Runs the channel up to `tick`, appending the transitions of every half-cycle that ends at
  // or before it.
  void Run(int64_t tick, std::vector<SpeakerTransition>& out);
  // Catches up to `tick`, then applies the write; transitions it causes happen at `tick`.
  void Write(int64_t tick, uint16_t port, uint8_t value, std::vector<SpeakerTransition>& out);

  int8_t Level() const;
  // The channel's time moves by `ticks` (either way) with nothing else changed: from here on it
  // runs as it would have from where it was, that much later (or earlier).
  void Shift(int64_t ticks);
  uint8_t PortB() const { return portB_; }
  // The counts that have begun a wave of their own length so far (a wave started, or a count
  // written while counting taken at a half-cycle's end), the tick of the last of them and its
  // count.
  uint64_t CountsTaken() const { return countsTaken_; }
  int64_t CountTakenAt() const { return countTakenAt_; }
  uint32_t Count() const { return count_; }

 private:
  enum Access : uint8_t { kLowOnly = 1, kHighOnly = 2, kLowThenHigh = 3 };

  void LoadCount(int64_t tick, uint32_t count, std::vector<SpeakerTransition>& out);
  void StartWave(int64_t tick, std::vector<SpeakerTransition>& out);
  void Emit(int64_t tick, std::vector<SpeakerTransition>& out);
  // Mode 3: the high half is ceil(N/2) ticks, the low half floor(N/2).
  int64_t HalfLength(bool high) const;

  int64_t now_ = 0;
  uint8_t portB_ = 0;
  Access access_ = kLowThenHigh;
  bool lowByteNext_ = true;
  uint8_t lowByte_ = 0;
  bool awaitingCount_ = true;  // after a control word, until a whole count is in
  bool counting_ = false;
  bool output_ = true;
  uint32_t count_ = 65536;
  uint32_t pendingCount_ = 0;  // a count written while counting, taken at the next half-cycle end
  int64_t nextEdge_ = 0;
  int8_t emitted_ = 0;
  uint64_t countsTaken_ = 0;
  int64_t countTakenAt_ = 0;
};

}  // namespace hw
