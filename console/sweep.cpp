#include "console/sweep.h"

#include "console/settings.h"
#include "keying/tone.h"
#include "platform/console.h"

volatile int16_t sweepDwellCounter;

namespace {

constexpr int16_t SWEEP_MARGIN_HZ = 60;
constexpr int16_t SWEEP_PASSES = 9;

void DrawSweepMenu() {
  SetTextColour(WHITE);
  SetBackgroundColour(MAGENTA);
  ClearScreen();
  static const char* const BELOW_BANNER[] = {
      "\n",
      "                         Input option desired \n",
      "\n",
      "                        G. 170 Shift sweeper test \n",
      "                        H. 425 Shift sweeper test \n",
      "                        I. 850 Shift sweeper test \n",
      "\n",
      "                        Q. Quit                   \n",
      "\n",
  };
  WriteEmptyLines(3);
  WriteBanner();
  WriteLines(BELOW_BANNER);
}

}  // namespace

void RunShiftSweepTest() {
  int16_t sweepMenuKey = 'C';
  while (sweepMenuKey != 'Q') {
    keyingSettings.markFrequency = SPACE_FREQUENCY;
    DrawSweepMenu();
    sweepMenuKey = 'Y';
    while (sweepMenuKey != 'G' && sweepMenuKey != 'H' && sweepMenuKey != 'I' && sweepMenuKey != 'Q') {
      sweepMenuKey = ReadKey();
      // With no key to come, the test ends as "Q" ends it.
      if (sweepMenuKey == KEY_END_OF_INPUT) sweepMenuKey = 'Q';
    }
    if (sweepMenuKey == 'G') SweepShift(170);
    if (sweepMenuKey == 'H') SweepShift(425);
    if (sweepMenuKey == 'I') SweepShift(850);
  }
  ResetScreen();
  ToneOff();
}

void SweepShift(int16_t shift) {
  int16_t& base = keyingSettings.markFrequency;
  base = static_cast<int16_t>(base - shift);
  for (int16_t pass = 1; pass < SWEEP_PASSES + 1; ++pass) {
    int16_t frequency = static_cast<int16_t>(base - SWEEP_MARGIN_HZ);
    while (frequency < base + shift + SWEEP_MARGIN_HZ) {
      SetToneFrequency(static_cast<uint16_t>(frequency));
      SweepDwell();
      frequency = static_cast<int16_t>(frequency + 9);
      frequency = static_cast<int16_t>(frequency + 1);
    }
    frequency = static_cast<int16_t>(base + shift + SWEEP_MARGIN_HZ);
    while (frequency > base - SWEEP_MARGIN_HZ) {
      SetToneFrequency(static_cast<uint16_t>(frequency));
      SweepDwell();
      frequency = static_cast<int16_t>(frequency - 9);
      frequency = static_cast<int16_t>(frequency - 1);
    }
  }
}

// An empty loop that counts sweepDwellCounter from 1 up to 1000: 999 iterations, each a
// microsecond on the emulated processor, 999 us a step. The delay value plays no part. The
// emulated processor runs the loop; the host only notes where it leaves the counter.
void SweepDwell() {
  constexpr int16_t FROM = 1, TO = 1000;
  sweepDwellCounter = TO;
  BusyWaitIterations(TO - FROM);
}
