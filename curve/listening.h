// Files played in real time to a decoder that hears a sound card: through the sound server (a
// PulseAudio server, or PipeWire's pulse server), each job on a null sink of its own whose monitor
// the decoder hears, or on a real output; the samples played as they are, and every gap the
// server tells (the stream ran dry while the file still had samples) counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "curve/wav_reader.h"

namespace curve {

class SoundServer {
 public:
  SoundServer();
  ~SoundServer();  // every sink it made removed
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Connects to the server that PULSE_SERVER or the session names; false, with `error`.
  bool Connect(std::string& error);
  // A null sink named `name` at `rate`, mono, described as the curve's; false, with `error`.
  bool MakeSink(const std::string& name, int rate, std::string& error);
  // Every sink made removed (also when the server is gone: then it took them with it).
  void RemoveSinks();
  // Whether an output named `name` is there.
  bool HasSink(const std::string& name);

  struct Played {
    bool whole = false;  // every sample played (false: stopped, or the server went away)
    int gaps = 0;        // times the stream ran dry before its last sample
    std::string error;
  };
  // The samples of `wav` played on `sink` in real time, read as they are asked for, to their end;
  // false `whole` where `stop` became true, the file could not be read, or the server failed.
  Played Play(const std::string& sink, WavStream& wav, const std::atomic<bool>& stop);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace curve
