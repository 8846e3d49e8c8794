/*
 * Draws the test's screen, then retunes a tone that is already sounding, one key read at a time,
 * until Q or the end of input. It relies on RunMarbleton having called ToneOn first, since nothing
 * here starts the tone. Control does not go back to the menu: the speaker is turned off and the
 * program ends with status 1.
 */
#include "console/fixed_tone.h"

#include "console/settings.h"
#include "keying/tone.h"
#include "platform/console.h"

void RunFixedToneTest() {
  SetTextColour(WHITE);
  SetBackgroundColour(RED);
  ClearScreen();
  static const char* const BELOW_BANNER[] = {
      "\n",
      "                   1. 1450 Hz fixed frequency tone \n",
      "                   2. 1500 Hz fixed frequency tone  --> SPACE\n",
      "                   3. 1550 Hz fixed frequency tone \n",
      "\n",
      "                   4. 1280 Hz fixed frequency tone \n",
      "                   5. 1330 Hz fixed frequency tone  --> 170 MARK\n",
      "                   6. 1380 Hz fixed frequency tone \n",
      "\n",
      "                   7. 1025 Hz fixed frequency tone \n",
      "                   8. 1075 Hz fixed frequency tone  --> 425 MARK\n",
      "                   9. 1125 Hz fixed frequency tone \n",
      "\n",
      "                   A.  600 Hz fixed frequency tone \n",
      "                   B.  650 Hz fixed frequency tone  --> 850 MARK\n",
      "                   C.  700 Hz fixed frequency tone \n",
      "\n",
      "                        Enter Q to quit ...\n",
  };
  WriteBanner();
  WriteLines(BELOW_BANNER);

  // This value only gets the loop started and sets no tone, so the start-up mark of 1330 Hz sounds
  // until a listed key is read.
  int16_t testKey = '1';
  while (testKey != 'Q') {
    testKey = ReadKey();
    // With no key to come, the test ends as "Q" ends it.
    if (testKey == KEY_END_OF_INPUT) testKey = 'Q';
    // A key outside the table, Q included, matches no row and leaves the tone as it was; '8'
    // retunes it to 1075 Hz.
    for (const FixedTone& row : FixedToneTable) {
      if (testKey == row.key) SetToneFrequency(static_cast<uint16_t>(row.frequencyHz));
    }
  }
  ResetScreen();
  ToneOff();
  ExitProgram(1);
}
