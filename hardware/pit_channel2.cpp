#include "hardware/pit_channel2.h"

#include "hardware/port_bus.h"

namespace hw {
namespace {

constexpr uint16_t CONTROL_PORT = 0x43;
constexpr uint16_t CHANNEL2_PORT = 0x42;
constexpr uint8_t GATE_BIT = 0x01;
constexpr uint8_t SPEAKER_BIT = 0x02;

}  // namespace

int8_t PitChannel2::Level() const {
  if (!(portB_ & SPEAKER_BIT)) return 0;
  return output_ ? 1 : -1;
}

void PitChannel2::Emit(int64_t tick, std::vector<SpeakerTransition>& out) {
  const int8_t level = Level();
  if (level == emitted_) return;
  emitted_ = level;
  out.push_back({tick, level});
}

int64_t PitChannel2::HalfLength(bool high) const {
  const int64_t half = high ? (count_ + 1) / 2 : count_ / 2;
  return half > 0 ? half : 1;
}

void PitChannel2::Run(int64_t tick, std::vector<SpeakerTransition>& out) {
  while (counting_ && nextEdge_ <= tick) {
    now_ = nextEdge_;
    output_ = !output_;
    if (pendingCount_ != 0) {
      count_ = pendingCount_;
      pendingCount_ = 0;
      ++countsTaken_;
      countTakenAt_ = now_;
    }
    nextEdge_ = now_ + HalfLength(output_);
    Emit(now_, out);
  }
  if (tick > now_) now_ = tick;
}

void PitChannel2::Shift(int64_t ticks) {
  now_ += ticks;
  nextEdge_ += ticks;
  countTakenAt_ += ticks;
}

void PitChannel2::StartWave(int64_t tick, std::vector<SpeakerTransition>& out) {
  if (pendingCount_ != 0) {
    count_ = pendingCount_;
    pendingCount_ = 0;
  }
  counting_ = true;
  output_ = true;
  ++countsTaken_;
  countTakenAt_ = tick;
  nextEdge_ = tick + HalfLength(true);
  Emit(tick, out);
}

void PitChannel2::LoadCount(int64_t tick, uint32_t count, std::vector<SpeakerTransition>& out) {
  if (count == 0) count = 65536;  // count 0 is 65536 on the 8254
  if (awaitingCount_) {
    // The first count after a control word starts the wave at once, if the gate is open.
    awaitingCount_ = false;
    count_ = count;
    pendingCount_ = 0;
    if (portB_ & GATE_BIT) StartWave(tick, out);
  } else if (counting_) {
    pendingCount_ = count;  // mode 3: the current half-cycle runs to its end first
  } else {
    count_ = count;  // gate closed: the next rising gate starts with it
    pendingCount_ = 0;
  }
}

void PitChannel2::Write(int64_t tick, uint16_t port, uint8_t value, std::vector<SpeakerTransition>& out) {
  Run(tick, out);
  tick = now_;
  switch (port) {
    case CONTROL_PORT: {
      if ((value >> 6) != 2) return;  // another channel, or the read-back command
      const auto access = static_cast<uint8_t>((value >> 4) & 3);
      if (access == 0) return;  // counter latch: the output runs on
      // A control word resets the channel: output high and steady until a whole count is in.
      access_ = static_cast<Access>(access);
      lowByteNext_ = true;
      awaitingCount_ = true;
      counting_ = false;
      pendingCount_ = 0;
      output_ = true;
      Emit(tick, out);
      return;
    }
    case CHANNEL2_PORT:
      switch (access_) {
        case kLowOnly: return LoadCount(tick, value, out);
        case kHighOnly: return LoadCount(tick, static_cast<uint32_t>(value) << 8, out);
        case kLowThenHigh:
          if (lowByteNext_) {
            lowByte_ = value;
            lowByteNext_ = false;
            return;
          }
          lowByteNext_ = true;
          return LoadCount(tick, lowByte_ | static_cast<uint32_t>(value) << 8, out);
      }
      return;
    case PORT_B: {
      const bool gateWasOpen = portB_ & GATE_BIT;
      portB_ = value;
      const bool gateOpen = portB_ & GATE_BIT;
      if (gateOpen && !gateWasOpen && !awaitingCount_) {
        StartWave(tick, out);  // a rising gate restarts the wave with the latest count
      } else if (!gateOpen && gateWasOpen) {
        counting_ = false;  // a low gate stops the count and forces the output high
        output_ = true;
      }
      Emit(tick, out);
      return;
    }
    default: return;
  }
}

}  // namespace hw
