// The console, clock and exit services of the program: the screen in the PC's 16-colour text
// palette, the keyboard, line input, direct character output and a millisecond clock. They
// forward to one installed backend: the terminal for the program, a scripted one for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ReadKey's answer when standard input has ended: no key can come any more.
constexpr int16_t KEY_END_OF_INPUT = -1;

// A typed line holds at most this many characters; the buffer holds one more for the zero.
constexpr int LINE_CAPACITY = 79;

void SetBackgroundColour(int16_t colour);
void ClearScreen();
void SetTextColour(int16_t colour);
void WriteText(const char* text);
void PrintFormatted(const char* format, int value);
void PrintFormatted(const char* format, double value);
// A key's code 0-255 without echo; an extended key gives 0, then its scan code on the next
// call. KEY_END_OF_INPUT once the input has ended. The emulated machine idles meanwhile.
int16_t ReadKey();
// Echoed line input into buffer[LINE_CAPACITY + 1]: the newline is dropped, the rest of a
// longer line is read and dropped, and the text always ends with a zero byte.
void ReadLine(char* buffer);
void EchoCharacter(uint16_t character);
uint16_t ToUpper(uint16_t character);
// Milliseconds since the start, advancing in whole hundredths of a second.
int32_t Milliseconds();
[[noreturn]] void ExitProgram(int status);

namespace platform {

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  virtual void SetBackgroundColour(int colour) = 0;
  virtual void ClearScreen() = 0;
  virtual void SetTextColour(int colour) = 0;
  virtual void WriteText(const char* text) = 0;
  virtual void PrintFormatted(const char* format, int value) = 0;
  virtual void PrintFormatted(const char* format, double value) = 0;
  virtual int16_t ReadKey() = 0;
  virtual void ReadLine(char* buffer) = 0;
  virtual void EchoCharacter(uint8_t character) = 0;
  virtual int32_t Milliseconds() = 0;
  [[noreturn]] virtual void Exit(int status) = 0;
};

// The caller keeps ownership and keeps the backend alive while it is installed.
void InstallConsole(ConsoleBackend* backend);

// A line for standard error, said once when the program ends, after the terminal is given back.
void TellAtExit(const std::string& message);
// What was to be said, in order; taken once.
std::vector<std::string> TakeExitMessages();

// The emulated PC's time of day: machine time in whole hundredths of a second, as milliseconds.
int32_t MachineMilliseconds();

}  // namespace platform
