/*
 * Fills in the default settings, starts the tone, and then waits at the menu for one of five keys
 * to pick the test. The fixed-tone and text tests do not return, so the sweep call at the end
 * needs no test of its own for C. A test that did return would run on into the sweep.
 */
#include "console/main_menu.h"

#include "console/calibration.h"
#include "console/fixed_tone.h"
#include "console/settings.h"
#include "console/sweep.h"
#include "console/text_transmission.h"
#include "keying/tone.h"
#include "platform/console.h"

namespace {

void DrawMainMenu() {
  SetBackgroundColour(BLUE);
  ClearScreen();
  SetTextColour(WHITE);
  static const char* const BELOW_BANNER[] = {
      "\n",
      "                A. Input a test file (testryry.dat) for output. \n",
      "                B. Keyboard input for output. \n",
      "                C. Frequency sweep tests      \n",
      "\n",
      "                Z. Fixed frequency tests      \n",
      "\n",
      "                X. Configuration Speed Test   \n",
      "\n",
      "                   Select A, B, C, X, or Z.   \n",
      "\n",
      "\n",
  };
  WriteEmptyLines(3);
  WriteBanner();
  WriteLines(BELOW_BANNER);
}

}  // namespace

int RunMarbleton() {
  // The default goes in before LoadDelayValue, so that a value set by that call stands.
  keyingSettings.delayValue = 1000;
  LoadDelayValue();
  keyingSettings.markFrequency = SPACE_FREQUENCY;
  keyingSettings.bitTime = 22;
  keyingSettings.shiftHz = 170;
  // 1500 - 170 gives 1330 Hz, the tone that sounds while the menu waits.
  keyingSettings.markFrequency = static_cast<int16_t>(keyingSettings.markFrequency - keyingSettings.shiftHz);
  // RunTextTransmission changes this only for A, so B depends on it being set here.
  keyingSettings.inputSource = INPUT_KEYBOARD_LINE;
  ToneOn(static_cast<uint16_t>(keyingSettings.markFrequency));

  DrawMainMenu();
  // Any value outside the accepted keys will do here; it makes the loop read at least one key.
  int16_t menuKey = 'Y';
  while (menuKey != 'X' && menuKey != 'A' && menuKey != 'B' && menuKey != 'C' && menuKey != 'Z') {
    menuKey = ReadKey();
    if (menuKey == KEY_END_OF_INPUT) EndAtEndOfInput();
  }

  if (menuKey == 'X') RunSpeedCalibration();
  if (menuKey == 'Z') RunFixedToneTest();
  if (menuKey == 'A') RunTextTransmission(menuKey);
  if (menuKey == 'B') RunTextTransmission(menuKey);
  RunShiftSweepTest();
  return 1;
}
