// The speaker tone generator: the only code that writes the timer and speaker ports. Channel 2
// of the 8254 makes the square wave; port 61h gates it onto the speaker. Every tone and keyed
// element is timed by a busy-wait counted in delay units.
#pragma once

#include <cstdint>

// Every timer divisor is this clock divided by the frequency in Hz.
constexpr uint32_t TIMER_CLOCK = 1331000;

constexpr uint8_t TIMER_CONTROL_PORT = 0x43;
constexpr uint8_t TIMER_CHANNEL2_PORT = 0x42;
constexpr uint8_t SYSTEM_CONTROL_PORT_B = 0x61;
// Channel 2, low byte then high byte, mode 3 (square wave), binary count.
constexpr uint8_t CHANNEL2_SQUARE_WAVE = 0xB6;
// Port B bit 0 gates channel 2, bit 1 passes its output to the speaker.
constexpr uint8_t SPEAKER_BITS = 0x03;

// TIMER_CLOCK / frequencyHz, truncated. Below 21 Hz the quotient does not fit in 16 bits: the
// divisor is then 0, which the 8254 counts as 65536, the lowest tone the channel can make
// (about 20.3 Hz), instead of a wrapped quotient that would sound at an arbitrary pitch.
uint16_t ToneDivisor(uint16_t frequencyHz);

void ToneOn(uint16_t frequencyHz);
void ToneOff();
void SetToneFrequency(uint16_t frequencyHz);
void TimedTone(uint16_t frequencyHz, uint16_t units, uint16_t delayValue);
void SendBit(uint16_t divisor, uint16_t units, uint16_t delayValue);

// One iteration of the busy-wait. Today's processors run a bare counter loop about five
// hundred times faster than the machines this program was timed on, so that no 16-bit count
// could make a millisecond; one iteration is instead a fixed chain of dependent arithmetic,
// hidden from the optimiser, that lasts about a microsecond on a current x86-64 processor.
void DelayIteration();

// The hold's counting: both counters are 16-bit and decremented before they are tested, so a
// count of 0 runs 65536 times. The iteration counter is reloaded at the start of every unit.
template <class Iteration>
inline void CountedHold(uint16_t units, uint16_t delayValue, Iteration iteration) {
  uint16_t unitCounter = units;
  do {
    uint16_t iterationCounter = delayValue;
    do {
      iteration();
    } while (--iterationCounter != 0);
  } while (--unitCounter != 0);
}

// Holds for `units` delay units of `delayValue` iterations each.
void Hold(uint16_t units, uint16_t delayValue);

// Tests replace the busy-wait so that they can see each hold; nullptr restores it.
using HoldFunction = void (*)(uint16_t units, uint16_t delayValue);
void InstallHold(HoldFunction hold);
