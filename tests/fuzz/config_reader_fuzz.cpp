// Any configuration file content through the integer reader: it always ends, each call takes
// at least one byte or reports the end, and what converts is a plain decimal value.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/marbleton-config-fuzz-" + std::to_string(getpid());
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  File* file = OpenFile(path.c_str(), "r");
  if (!file) std::abort();
  long long value = 0;
  size_t calls = 0;
  while (ReadInteger(file, value) == READ_CONVERTED) {
    if (++calls > size) std::abort();  // every integer takes at least one byte
    if (value > 1'000'000'000'000'000'000LL || value < -1'000'000'000'000'000'000LL) std::abort();
  }
  CloseFile(file);
  return 0;
}
