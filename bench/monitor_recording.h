// A sink's monitor recorded through the sound server's own client with the server's timing, so
// that each recorded sample has the host's time at which it was played: what the bench's latency
// probes measure by.
#pragma once

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hardware/machine_time.h"

namespace bench {

constexpr int RATE = 48000;

// Samples recorded from the monitor, each chunk with the host's time at which its last sample
// was played.
struct Recording {
  std::mutex lock;
  std::vector<float> samples;
  std::vector<std::pair<size_t, int64_t>> chunkEnds;  // sample count, host ns
  pa_stream* stream = nullptr;
};

inline void OnRead(pa_stream* stream, size_t, void* data) {
  auto* recording = static_cast<Recording*>(data);
  const void* bytes = nullptr;
  size_t size = 0;
  while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &size) == 0 && size > 0) {
    pa_usec_t latency = 0;
    int negative = 0;
    const int64_t now = hw::SystemClock().NowNs();
    const bool timed = pa_stream_get_latency(stream, &latency, &negative) == 0;
    const std::lock_guard<std::mutex> guard(recording->lock);
    if (bytes) {
      const auto* floats = static_cast<const float*>(bytes);
      recording->samples.insert(recording->samples.end(), floats, floats + size / sizeof(float));
    } else {
      recording->samples.resize(recording->samples.size() + size / sizeof(float), 0.0f);
    }
    // The record latency is the time from the playing of the oldest sample not yet read (the
    // first of this chunk) to now.
    if (timed) {
      const double latencyNs = (negative ? -1.0 : 1.0) * static_cast<double>(latency) * 1000;
      const double chunkNs = static_cast<double>(size / sizeof(float)) * 1e9 / RATE;
      recording->chunkEnds.emplace_back(recording->samples.size(),
                                        now - static_cast<int64_t>(latencyNs - chunkNs));
    }
    pa_stream_drop(stream);
  }
}

// The host's time of sample `n`, from the chunk ends around it.
inline double HostNsOf(const Recording& recording, double n) {
  const auto& ends = recording.chunkEnds;
  auto after = std::lower_bound(ends.begin(), ends.end(), n,
                                [](const auto& end, double v) { return static_cast<double>(end.first) < v; });
  if (after == ends.end()) --after;
  return static_cast<double>(after->second) - (static_cast<double>(after->first) - n) * 1e9 / RATE;
}

// The server that PULSE_SERVER or the session names, on a loop of its own; false where none
// answers. The loop is left unlocked.
inline bool Connect(pa_threaded_mainloop*& loop, pa_context*& context, const char* name) {
  loop = pa_threaded_mainloop_new();
  context = pa_context_new(pa_threaded_mainloop_get_api(loop), name);
  pa_context_set_state_callback(
      context,
      [](pa_context*, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); },
      loop);
  pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  pa_threaded_mainloop_start(loop);
  pa_threaded_mainloop_lock(loop);
  while (pa_context_get_state(context) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
      pa_threaded_mainloop_unlock(loop);
      return false;
    }
    pa_threaded_mainloop_wait(loop);
  }
  pa_threaded_mainloop_unlock(loop);
  return true;
}

// Starts recording `source` (a monitor) into `recording`, in fragments of 5 ms.
inline void Record(pa_threaded_mainloop* loop, pa_context* context, const std::string& source,
                   Recording& recording) {
  pa_threaded_mainloop_lock(loop);
  const pa_sample_spec spec = {PA_SAMPLE_FLOAT32NE, RATE, 1};
  recording.stream = pa_stream_new(context, "monitor", &spec, nullptr);
  pa_stream_set_read_callback(recording.stream, OnRead, &recording);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.fragsize = RATE / 1000 * 5 * sizeof(float);
  pa_stream_connect_record(
      recording.stream, source.c_str(), &attributes,
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                     PA_STREAM_AUTO_TIMING_UPDATE));
  pa_threaded_mainloop_unlock(loop);
}

inline void StopRecording(pa_threaded_mainloop* loop, Recording& recording) {
  pa_threaded_mainloop_lock(loop);
  pa_stream_disconnect(recording.stream);
  pa_threaded_mainloop_unlock(loop);
}

}  // namespace bench
