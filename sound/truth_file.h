// Beside a sound file, where everything keyed in it lies: a plain CSV file with a header line, a
// row for every keyed element (its first sample, its tone, whether it is a start, code or stop
// element, and the byte and the character it belongs to) and for every other change of tone (the
// idle tone, the fixed tones, each step of a sweep, silence).
//
// The rows come from the port writes alone, through a channel model of the file's own: an
// element begins where its count begins a wave (at once after a control word, otherwise at the
// end of the half-cycle under way), which is where the sound changes tone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hardware/pit_channel2.h"
#include "sound/wav_output.h"

namespace sound {

class TruthFile final : public WavOutput::WriteListener {
 public:
  // Rows placed as `wav` places the sound; `keyedByte` says which byte the keyer is keying when a
  // character's control word is written.
  TruthFile(const WavOutput& wav, uint32_t timerClockHz, std::function<uint16_t()> keyedByte);
  ~TruthFile() override;

  // False, with the reason, when the file cannot be opened for writing; what it holds is kept
  // until Begin, and a file that Open made is taken away again by Abandon (the sound file could
  // not be opened).
  bool Open(const std::string& path, std::string& error);
  void Begin();
  void Abandon();
  void Written(int64_t machineNs, uint16_t port, uint8_t value) override;
  // The rows still held written, the file closed; what went wrong, none when the file is whole.
  std::vector<std::string> Finish();

  static constexpr const char* HEADER = "sample,tone_hz,kind,element,byte,character,frame";

 private:
  struct Row {
    double sample;
    double toneHz;
    int64_t tick;
  };
  void Took(std::vector<Row>& into);
  void Settle();
  void Put(const Row& row, const char* kind, int element, int byte, const std::string& character, const char* frame);

  const WavOutput& wav_;
  uint32_t clockHz_;
  std::function<uint16_t()> keyedByte_;
  hw::PitChannel2 model_;
  std::vector<hw::SpeakerTransition> scratch_;
  uint64_t taken_ = 0;
  bool sounding_ = false;
  // After a control word, until the port B is written or another control word comes: the waves
  // begun, which are a character's elements if they make one or two frames.
  bool holding_ = false;
  int byte_ = 0;
  std::vector<Row> held_;
  std::vector<Row> rows_;  // a write's tone rows, kept from write to write so that none allocates
  std::FILE* file_ = nullptr;
  std::string path_;
  bool made_ = false;
  void Fail();  // the first failure's errno kept
  int failedErrno_ = 0;
};

}  // namespace sound
