// Beside a sound file, where everything keyed in it lies: a plain CSV file with a header line, a
// row for every keyed element (its first sample, its tone, whether it is a start, code or stop
// element, and the byte and the character it belongs to) and for every other change of tone (the
// idle tone, the fixed tones, each step of a sweep, silence). A row's tone is the tone as the file
// holds it (the receiver's offset and the sample clock's error in), the keyer's beside it.
//
// A row is written once the sound file's samples have reached it, whole rows at a time, and at
// the end no row lies past the sound file's last sample: however the run ends, the truth and the
// sound agree.
//
// The rows come from the port writes alone, through a channel model of the file's own: an
// element begins where its count begins a wave (at once after a control word, otherwise at the
// end of the half-cycle under way), which is where the sound changes tone.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hardware/pit_channel2.h"
#include "sound/channel/qrn.h"
#include "sound/file/wav_output.h"

namespace sound {

class TruthFile final : public WavOutput::WriteListener {
 public:
  // Rows placed as `wav` places the sound; `keyedByte` says which byte the keyer is keying when a
  // character's control word is written.
  TruthFile(const WavOutput& wav, uint32_t timerClockHz, std::function<uint16_t()> keyedByte);
  ~TruthFile() override;

  // False, with the reason, when the file cannot be opened for writing or another run is writing
  // it; what it holds is kept until Begin, and a file that Open made is taken away again by
  // Abandon (the sound file could not be opened). A regular file is locked for the run, as the
  // sound file is.
  bool Open(const std::string& path, std::string& error);
  void Begin();
  void Abandon();
  void Written(int64_t machineNs, uint16_t port, uint8_t value) override;
  // Once the sound file is finished: the channel run on to the time of its last sample, the rows
  // up to that sample written and none after it, the file closed; what went wrong, none when the
  // file is whole.
  std::vector<std::string> Finish();
  bool WriteFailed() const { return failedErrno_ != 0; }
  // Where the keyed text lies in the sound, once finished: from its first start element to the
  // end of its last stop element, in samples; false where nothing was keyed. Kept with or
  // without a file to write the rows to.
  bool KeyedSpan(double& from, double& to) const {
    from = keyedFrom_;
    to = keyedTo_;
    return keyedFrom_ >= 0 && keyedTo_ > keyedFrom_;
  }

  static constexpr const char* HEADER = "sample,tone_hz,kind,element,byte,character,frame,keyed_hz";

 private:
  struct Row {
    double sample;
    double toneHz;
    int64_t tick;
  };
  // A row for the wave the channel's model began since the last, where it began one, into `into`.
  void TakeWaveBegun(std::vector<Row>& into);
  // The waves held since a control word, as the frames they make (or as tones where they make
  // none), put as rows.
  void SettleHeldWaves();
  // A row of the truth, made and waiting for its sound to be stored.
  void PutRow(const Row& row, const char* kind, int element, int byte, const std::string& character,
              const char* frame);
  // A row of kind qrn for each static crash that begins before `sample`, with its level.
  void PutCrashesBefore(double sample);
  // Writes the rows that lie before `sample`, whole.
  void WriteRowsBefore(double sample);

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
  int fd_ = -1;
  bool regular_ = false;
  uint64_t stored_ = 0;  // the bytes of whole rows in the file
  // The rows made and not yet written, and where each ends in that text and lies in the sound.
  std::string text_;
  struct Pending {
    double sample;
    size_t end;
  };
  std::vector<Pending> pending_;
  size_t pendingFirst_ = 0;
  std::string path_;
  bool made_ = false;
  // The static crashes' schedule, the same as the sound's: the next crash's sample in the file.
  std::unique_ptr<QrnSchedule> crashes_;
  double nextCrash_ = INFINITY;
  double crashDelay_ = 0;
  std::string crashLevel_;
  void Fail();  // the first failure's errno kept
  int failedErrno_ = 0;
  double keyedFrom_ = -1;
  double keyedTo_ = -1;
  bool inStop_ = false;  // the last row put was a stop element's
};

}  // namespace sound
