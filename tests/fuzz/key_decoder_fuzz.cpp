// Any byte stream through the key decoder: every call gives at most a few codes, and an escape
// sequence built from the input (parameters, then a final byte) is consumed whole and gives
// nothing but extended keys, a 0 and a scan code each, never a letter or any other plain code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (platform::KeyboardLayout layout :
       {platform::KeyboardLayout::kStandard, platform::KeyboardLayout::kRxvt}) {
    platform::KeyDecoder decoder(layout);
    for (size_t i = 0; i < size; ++i) {
      if (decoder.Feed(data[i]).count > 3) std::abort();
    }
    if (decoder.Timeout().count > 2) std::abort();

    // ESC [ with parameter bytes, or ESC O with digits, then one final byte.
    if (size < 2) continue;
    const bool csi = data[0] & 1;
    platform::KeyDecoder sequence(layout);
    int codes[64];
    int count = 0;
    auto take = [&](const platform::KeyCodes& out) {
      for (int k = 0; k < out.count && count < 64; ++k) codes[count++] = out.code[k];
    };
    take(sequence.Feed(0x1B));
    take(sequence.Feed(csi ? '[' : 'O'));
    for (size_t i = 1; i + 1 < size && i < 40; ++i) {
      take(sequence.Feed(static_cast<uint8_t>(0x30 + data[i] % (csi ? 0x10 : 10))));
    }
    take(sequence.Feed(static_cast<uint8_t>(0x40 + data[size - 1] % 0x3F)));
    take(sequence.Timeout());
    if (count % 2 != 0) std::abort();
    for (int k = 0; k < count; k += 2) {
      if (codes[k] != 0) std::abort();
    }
  }
  return 0;
}
