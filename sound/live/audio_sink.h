// Where the rendered samples go in real time: the sound server through its own client, or SDL2.
// A sink pulls from a SampleSource on a thread of its own, at the pace of its clock, and says with
// each request when its samples play, by that clock (sound/live/play_time.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/live/gap_ledger.h"
#include "sound/live/play_time.h"
#include "sound/live/renderer.h"

namespace sound {

// The application and the stream as a sound server, its mixers and SDL show them, for every output.
constexpr const char* OUTPUT_APPLICATION = "MARBLETON";
constexpr const char* OUTPUT_STREAM = "RTTY test signal";
// A sound input's stream, which goes through the HF channel to the output.
constexpr const char* INPUT_STREAM = "Input through the HF channel";

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Starts pulling mono float samples at `sampleRate`; false, with the reason, when it cannot.
  virtual bool Start(SampleSource& source, int sampleRate, std::string& error) = 0;
  virtual void Stop() = 0;
  // Asked before Start: the output holds less ahead of its device, for a path that passes a sound
  // on as it comes, where the latency counts for more than the room for a render thread held up.
  virtual void HoldLess() {}
  // How long a sample pulled now takes to be heard (the device's own buffering), in samples.
  virtual int BufferedSamples() const = 0;
  // How long the output goes on playing once the samples that BufferedSamples counts have been
  // pulled past the last one: its device's own latency, as the output last learnt it. The end of a
  // run waits that long before it closes the output.
  virtual int64_t DeviceLatencyNs() const { return 0; }
  // How far behind its clock's time of a request the sound of that request is for, in machine
  // time: room for the program's thread to lag behind machine time and for the size of the
  // output's requests.
  virtual int64_t LatencyNs() const { return 60'000'000; }
  // The program's own pause (a stop with Ctrl-Z): the output stops playing and keeps what it
  // holds, to play it on after Resume; `pausedNs` is how long the pause lasted. From any thread.
  virtual void Pause() {}
  virtual void Resume(int64_t pausedNs) { (void)pausedNs; }
  // True once the output has started to play what it is given: a fresh sound server's stream
  // may take a second or two.
  virtual bool Playing() const { return true; }
  // True once the output has gone away under the running program (a sound server stopped, a
  // device unplugged): samples are still pulled, but nobody hears them.
  virtual bool Lost() const { return false; }
  // The gaps in what the output played (it ran dry, or took a gap in), each counted once, by the
  // output: it alone knows what it played. How long they lasted, as far as it can tell.
  virtual Gaps GapsCounted() const { return {}; }
};

// A sound output as a person chooses it: a name that is unique among the outputs (a sound
// server's sink name), and what the output says it is (two sound cards of one make say the same).
struct SoundOutputName {
  std::string name;
  std::string description;
};

// The sound output for the program: the sound server's own (PulseAudio, or PipeWire's pulse
// server) where one answers, and SDL (ALSA, and what else SDL serves) where none does or where
// SDL_AUDIODRIVER chooses SDL's; the one named, as ListSoundOutputs names them, or the default.
// Where PULSE_SERVER names a server that cannot be reached, that is the output, and it fails.
std::unique_ptr<AudioSink> MakeSoundCardSink(const std::string& device = "");
// The sound outputs, from the same choice; false, with the reason, when there are none.
bool ListSoundOutputs(std::vector<SoundOutputName>& outputs, std::string& error);
// What the last MakeSoundCardSink's choice tried, for a line saying why no sound output could be
// opened.
std::string SoundOutputChosen();
// The output that `device` names, by its name or by a description that only one output has;
// false, with `problem` saying why in one line and naming the choices, when there is none or more
// than one.
bool FindSoundOutput(const std::string& device, std::string& name, std::string& problem);
// The same among `listed`, outputs or inputs as `kind` says ("output", "input"); `error` is why
// none were listed.
bool FindByName(const std::vector<SoundOutputName>& listed, const std::string& error, const std::string& kind,
                const std::string& device, std::string& name, std::string& problem);

}  // namespace sound
