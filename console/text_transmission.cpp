#include "console/text_transmission.h"

#include "console/settings.h"
#include "hardware/machine_time.h"
#include "keying/keyer.h"
#include "keying/keyings.h"
#include "keying/tone.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// One menu key serves both screens: the speed screen starts from the accepted shift key,
// which names no speed, so it always waits for a key of its own.
int16_t menuKey;

void KeyLeadIn() {
  if (keyingSettings.leadInMs == 0) return;
  SetToneFrequency(static_cast<uint16_t>(keyingSettings.markFrequency));
  for (uint32_t ms = 0; ms < keyingSettings.leadInMs; ++ms)
    BusyWaitIterations(static_cast<uint32_t>(hw::ITERATIONS_PER_MS));
}

void SendOne(uint16_t character) {
  const uint16_t upper = ToUpper(character);
  SendCharacter(upper, static_cast<uint16_t>(keyingSettings.markFrequency),
                static_cast<uint16_t>(keyingSettings.bitTime), static_cast<uint16_t>(keyingSettings.shiftHz),
                static_cast<uint16_t>(keyingSettings.delayValue));
  EchoCharacter(upper);
}

}  // namespace

void RunTextTransmission(int16_t choice) {
  if (choice == 'A') keyingSettings.inputSource = INPUT_TEST_FILE;
  ChooseShift();
  ChooseSpeed();
  if (keyingSettings.inputSource == INPUT_KEYBOARD_LINE) SendTypedLine();
  SendTestFile();
}

void ChooseShift() {
  SetTextColour(YELLOW);
  SetBackgroundColour(RED);
  ClearScreen();
  static const char* const BELOW_BANNER[] = {
      "\n",
      "                         Input the shift desired \n",
      "\n",
      "                              D. 170 Hz \n",
      "                              E. 425 Hz \n",
      "                              F. 850 Hz \n",
      "\n",
      "\n",
      "\n",
  };
  WriteEmptyLines(3);
  WriteBanner();
  WriteLines(BELOW_BANNER);

  menuKey = 'Y';
  while (!ShiftOfKey(menuKey)) {
    menuKey = ReadKey();
    if (menuKey == KEY_END_OF_INPUT) EndAtEndOfInput();
  }
  keyingSettings.shiftHz = ShiftOfKey(menuKey)->hz;
}

void ChooseSpeed() {
  ClearScreen();
  static const char* const BELOW_BANNER[] = {
      "\n",
      "                         Input the speed desired \n",
      "\n",
      "                         J. 60 WPM   45.45 baud  22 ms \n",
      "                         K. 66 WPM   50.00 baud  20 ms \n",
      "                         L. 75 WPM   56.20 baud  18 ms \n",
      "                         M. 100 WPM  74.20 baud  13 ms \n",
      "                         N. 110 BAUD ..........   9 ms \n",
      "\n",
      "\n",
  };
  WriteEmptyLines(3);
  WriteBanner();
  WriteLines(BELOW_BANNER);

  while (!SpeedOfKey(menuKey)) {
    menuKey = ReadKey();
    if (menuKey == KEY_END_OF_INPUT) EndAtEndOfInput();
  }
  keyingSettings.bitTime = SpeedOfKey(menuKey)->bitTime;
}

void SendTypedLine() {
  keyingSettings.markFrequency = static_cast<int16_t>(SPACE_FREQUENCY - keyingSettings.shiftHz);
  WriteText("\n");
  WriteText("Type in the line you would like to send....\n");
  WriteText("\n");
  char line[LINE_CAPACITY + 1];
  ReadLine(line);
  WriteText("\n");
  if (line[0] != '\0') KeyLeadIn();
  for (int i = 0; line[i] != '\0'; ++i) SendOne(static_cast<uint8_t>(line[i]));
  ToneOff();
  ExitProgram(1);
}

void SendTestFile() {
  keyingSettings.markFrequency = static_cast<int16_t>(SPACE_FREQUENCY - keyingSettings.shiftHz);
  WriteText("\n");
  File* file = OpenFile(TEST_FILE, "rb");
  if (!file) {
    WriteText("Can't open input file");
    // The screen is cleared next, as at the end of every run: the failure is said at the end too.
    ReportOpenFailure(TEST_FILE);
  } else {
    // Streamed a byte at a time, so a file of any length runs in constant memory; 1Ah and 00h
    // are data like any other byte.
    KeyLeadIn();
    for (int byte = ReadByte(file); byte >= 0; byte = ReadByte(file)) SendOne(static_cast<uint16_t>(byte));
    CloseFile(file);
  }
  ResetScreen();
  ToneOff();
  ExitProgram(1);
}
