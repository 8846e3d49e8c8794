#include "sound/live/pulse/pulse_source.h"

#include <atomic>

#include "hardware/machine_time.h"
#include "sound/live/pulse/pulse_connection.h"
#include "sound/live/realtime_thread.h"
#include "sound/live/server_outputs.h"

namespace sound {
namespace {

// The server hands over what it captured this often: the input's share of the latency, and
// what an output's request finds waiting at the least.
constexpr int FRAGMENT_MS = 10;

class PulseSource final : public AudioSource {
 public:
  explicit PulseSource(std::string device) : device_(std::move(device)) {}
  ~PulseSource() override { Stop(); }

  bool Start(CaptureRing& ring, int sampleRate, std::string& error) override {
    ring_ = &ring;
    nsPerSample_ = 1e9 / sampleRate;
    if (!connection_.Open(error)) return false;
    if (!device_.empty()) {
      bool there = false;
      for (const auto& [name, description] : connection_.Sources()) there = there || name == device_;
      if (!there) {
        error = "there is no sound input \"" + device_ + "\"";
        return false;
      }
    }
    Connection::Lock lock(connection_.Loop());
    const pa_sample_spec spec = {PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(sampleRate), 1};
    stream_ = pa_stream_new(connection_.Context(), INPUT_STREAM, &spec, nullptr);
    if (!stream_) {
      error = pa_strerror(pa_context_errno(connection_.Context()));
      return false;
    }
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(sampleRate * FRAGMENT_MS / 1000) * uint32_t{sizeof(float)};
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<uint32_t>(-1);
    pa_stream_set_state_callback(stream_, &PulseSource::OnState, this);
    pa_stream_set_read_callback(stream_, &PulseSource::OnRead, this);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_record(stream_, device_.empty() ? nullptr : device_.c_str(), &attributes, flags) <
        0) {
      error = pa_strerror(pa_context_errno(connection_.Context()));
      return false;
    }
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return true;
      if (!PA_STREAM_IS_GOOD(state)) {
        error = pa_strerror(pa_context_errno(connection_.Context()));
        return false;
      }
      pa_threaded_mainloop_wait(connection_.Loop());
    }
  }

  void Stop() override {
    if (connection_.Loop() && stream_) {
      {
        Connection::Lock lock(connection_.Loop());
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
      stream_ = nullptr;
    }
    connection_.Close();
  }

  bool Lost() const override { return lost_.load(std::memory_order_relaxed); }
  Gaps GapsCounted() const override { return holes_.Read(); }
  int64_t LatencyNs() const override { return latencyNs_.load(std::memory_order_relaxed); }

 private:
  static void OnState(pa_stream* stream, void* data) {
    auto* source = static_cast<PulseSource*>(data);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) source->lost_.store(true, std::memory_order_relaxed);
    pa_threaded_mainloop_signal(source->connection_.Loop(), 0);
  }

  static void OnRead(pa_stream* stream, size_t, void* data) {
    auto* source = static_cast<PulseSource*>(data);
    if (!source->realTimeAsked_) {
      source->realTimeAsked_ = true;
      AskForRealTime();
    }
    for (;;) {
      const void* samples = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(stream, &samples, &bytes) < 0 || bytes == 0) break;
      const size_t count = bytes / sizeof(float);
      // A hole in what the server captured: silence in its place, and told.
      if (!samples)
        source->holes_.Count(static_cast<int64_t>(static_cast<double>(count) * source->nsPerSample_));
      source->ring_->Write(static_cast<const float*>(samples), count, hw::SystemClock().NowNs());
      pa_stream_drop(stream);
    }
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) == 0)
      source->latencyNs_.store(negative ? 0 : static_cast<int64_t>(latency) * 1000,
                               std::memory_order_relaxed);
  }

  const std::string device_;
  Connection connection_;
  pa_stream* stream_ = nullptr;
  CaptureRing* ring_ = nullptr;
  double nsPerSample_ = 0;
  bool realTimeAsked_ = false;
  GapLedger holes_;
  std::atomic<bool> lost_{false};
  std::atomic<int64_t> latencyNs_{0};
};

}  // namespace

std::unique_ptr<AudioSource> MakeSoundServerSource(const std::string& device) {
  return std::make_unique<PulseSource>(device);
}

bool ListSoundServerInputs(std::vector<SoundOutputName>& inputs, std::string& error) {
  inputs.clear();
  Connection connection;
  if (!connection.Open(error)) {
    error = "no sound server answers (" + error + "); a sound input is a PulseAudio or PipeWire server's";
    return false;
  }
  return ListServerOutputs(connection.Sources(), "the sound server names no inputs", inputs, error);
}

}  // namespace sound
