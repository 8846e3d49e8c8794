// What the sound servers' outputs share, whichever client library speaks to the server: the check that a
// chosen output is there, the listing of the outputs a server names, and what an output keeps of its run (the
// output chosen, the source it pulls from at its rate, its gaps and the times of its requests, whether it was
// lost).
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "sound/live/audio_sink.h"
#include "sound/live/gap_ledger.h"

namespace sound {

// A server's outputs as its client library names them: each its name and its description.
using ServerSinks = std::vector<std::pair<std::string, std::string>>;

// True where `device` is empty (the server's default) or is the name of one of `sinks`; false,
// with the line that says so in `error`, where it is none of them.
bool ChosenOutputIsThere(const std::string& device, const ServerSinks& sinks, std::string& error);

// `sinks` as the outputs that --device takes; false, with `empty` as the reason, where there are
// none.
bool ListServerOutputs(const ServerSinks& sinks, const char* empty, std::vector<SoundOutputName>& outputs,
                       std::string& error);

// A sound server's output, whichever library speaks to the server.
class ServerSink : public AudioSink {
 public:
  // To the server's output named `device`, or its default where it is empty.
  explicit ServerSink(std::string device) : deviceName_(std::move(device)) {}
  Gaps GapsCounted() const override { return gaps_.Read(); }

 protected:
  // A run begins at `sampleRate`, pulling from `source`.
  void Starting(SampleSource& source, int sampleRate) {
    source_ = &source;
    sampleRate_ = sampleRate;
    nsPerSample_ = 1e9 / sampleRate;
    times_ = RequestTimes(nsPerSample_);
  }
  // The output chosen, or the server's default where it is empty, and whether it is there.
  bool ChosenOutputIsThere(const ServerSinks& sinks, std::string& error) const {
    return sound::ChosenOutputIsThere(deviceName_, sinks, error);
  }

  const std::string deviceName_;
  SampleSource* source_ = nullptr;
  int sampleRate_ = 0;
  double nsPerSample_ = 0;  // at the nominal rate
  // The times of the requests, watched for a jump of the server's clock; and every gap, each
  // counted once.
  RequestTimes times_{0};
  GapLedger gaps_;
  // The server went away, or refused the stream, under the running program.
  std::atomic<bool> lost_{false};
};

}  // namespace sound
