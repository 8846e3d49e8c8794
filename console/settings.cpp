/*
 * Holds the one set of keying settings that the screens share, and the small output helpers they
 * are drawn with.
 */
#include "console/settings.h"

#include "keying/tone.h"
#include "platform/console.h"

// All fields are zero until RunMarbleton fills them in.
KeyingSettings keyingSettings{};

void WriteBanner() {
  static const char* const BANNER[] = {
      "       ***************************************************************\n",
      "       *        This is the MARBLETON program for the KVR-730        *\n",
      "       ***************************************************************\n",
  };
  WriteLines(BANNER);
}

void WriteEmptyLines(int count) {
  for (int i = 0; i < count; ++i) WriteText("\n");
}

void WriteLines(const char* const* lines, int count) {
  for (int i = 0; i < count; ++i) WriteText(lines[i]);
}

void ResetScreen() {
  SetTextColour(LIGHT_GREY);
  SetBackgroundColour(BLACK);
  ClearScreen();
}

void EndAtEndOfInput() {
  // The tone goes off first, because ExitProgram does not come back.
  ToneOff();
  ExitProgram(1);
}
