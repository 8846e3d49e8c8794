#include "console/calibration.h"

#include <cstdio>

#include "console/settings.h"
#include "keying/tone.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

constexpr uint16_t CALIBRATION_FREQUENCY = 21;
constexpr uint16_t CALIBRATION_UNITS = 30000;
constexpr float CALIBRATION_MS = 30000;

// The iterations that a delay value stands for: its 16-bit pattern, 0 counting as 65536.
double DelayCount(int16_t delayValue) {
  const uint16_t pattern = static_cast<uint16_t>(delayValue);
  return pattern == 0 ? 65536.0 : pattern;
}

}  // namespace

void LoadDelayValue() {
  File* file = OpenFile(CONFIG_FILE, "r");
  if (!file) {
    WriteText("Can't open input file");
    return;
  }
  long long value = 0;
  while (ReadInteger(file, value) == READ_CONVERTED) {
    // -32768 to 65535 fit the 16-bit field (32768 and above as their 16-bit pattern, the same
    // count that the negative value gives); anything else counts as text that does not convert.
    if (value < -32768 || value > 65535) break;
    keyingSettings.delayValue = static_cast<int16_t>(static_cast<uint16_t>(value));
  }
  CloseFile(file);
}

uint16_t CorrectedDelayCount(int16_t oldDelayValue, float ratio, bool& limited) {
  // The old value enters as the count the delay really ran, so that a value stored from
  // 32768 up is scaled like any other.
  // In double, as a PC's floating point unit computes it: in single precision 1 / ratio would
  // round back up and the result would no longer be one less than the exact quotient.
  const double product = (1.0 / static_cast<double>(ratio)) * DelayCount(oldDelayValue);
  limited = !(product >= 1.0) || product >= 65536.0;
  if (!(product >= 1.0)) return 1;
  if (product >= 65536.0) return 65535;
  return static_cast<uint16_t>(product);
}

void RunSpeedCalibration() {
  SetBackgroundColour(BLUE);
  ClearScreen();
  SetTextColour(WHITE);
  static const char* const SCREEN[] = {
      "\n",
      "\n",
      "\n",
      "\n",
      "                      This tone will last for 30 seconds.    \n",
      "                        ---> On a 12 MHZ AT clone. <---      \n",
      "\n",
      "                      This could take a lot longer on a      \n",
      "                      slower pc, so please be patient......  \n",
      "\n",
      "\n",
      "\n",
  };
  WriteLines(SCREEN);

  const int32_t startTime = Milliseconds();
  TimedTone(CALIBRATION_FREQUENCY, CALIBRATION_UNITS, static_cast<uint16_t>(keyingSettings.delayValue));
  const int32_t endTime = Milliseconds();
  const double elapsed =
      static_cast<int32_t>(static_cast<uint32_t>(endTime) - static_cast<uint32_t>(startTime));
  ToneOff();

  PrintFormatted("\t%f", elapsed);
  const float ratio = static_cast<float>(elapsed / CALIBRATION_MS);
  WriteText("\nTiming is ");
  PrintFormatted("%f Percent Accurate ", 100 * static_cast<double>(ratio));
  WriteText("\n\nAccuracy should be within 1 percent for proper\nRTTY operation.\n\n");

  if (!(ratio > 0)) {
    // The whole tone passed within one step of the clock: there is nothing to divide by.
    WriteText("The timing could not be measured, so the delay value is left as it was.\n");
    ExitProgram(1);
  }
  bool limited = false;
  const uint16_t count = CorrectedDelayCount(keyingSettings.delayValue, ratio, limited);
  keyingSettings.delayValue = static_cast<int16_t>(count);
  PrintFormatted("Proper delay value for this computer is --> %d", keyingSettings.delayValue);
  WriteText("\n");
  if (limited) {
    PrintFormatted("The delay can count no further than this: the value is limited to %d.\n", count);
  }
  WriteText("Restart now to use the new delay value ......... \n");
  SaveDelayValue();
  ExitProgram(1);
}

void SaveDelayValue() {
  char text[8];
  std::snprintf(text, sizeof text, "%d", keyingSettings.delayValue);
  if (!ReplaceFile(CONFIG_FILE, text)) {
    WriteText("The new delay value could not be saved.\n");
    ReportReplaceFailure(CONFIG_FILE);
  }
}
