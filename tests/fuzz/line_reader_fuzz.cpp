// Any input through the line reader from a pipe: every line holds at most 79 characters and
// ends with its zero byte, and the reading comes to the end of the input.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60000) return 0;  // what a pipe holds without a reader
  int input[2];
  if (pipe(input) != 0) return 0;
  const int output = open("/dev/null", O_WRONLY);
  if (write(input[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  close(input[1]);
  {
    platform::Terminal terminal(input[0], output);
    char line[LINE_CAPACITY + 2];
    for (size_t lines = 0; lines <= size + 1; ++lines) {
      std::memset(line, 'Z', sizeof line);
      terminal.ReadLine(line);
      const size_t length = strnlen(line, sizeof line);
      if (length > LINE_CAPACITY) std::abort();
      if (terminal.ReadKey() == KEY_END_OF_INPUT) break;
    }
  }
  close(input[0]);
  close(output);
  return 0;
}
