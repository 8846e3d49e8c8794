// The sound server's requests and its answers to where it plays, as the program's stream sees
// them (the same buffering, asked every 50 ms), for SECONDS, written to FILE:
//
//   server_answers SECONDS FILE [RATE [tone]]
//
// A line "W host_ns written count" for each request, "T asked_ns answered_ns stamp_ns sink_us
// transport_us read_index write_index synchronized playing" for each answer (host times in
// CLOCK_MONOTONIC nanoseconds, the stamp brought over from the server's wall clock). `follower
// replay-answers FILE` times the requests from them as the program's client does and follows
// them. The stream plays silence, or with `tone` a 1 kHz tone, whose recording shows every gap
// the server left (silence_gaps).
#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hardware/machine_time.h"
#include "sound/live/pulse/server_clock.h"

namespace {

int64_t MonotonicNs() { return hw::SystemClock().NowNs(); }

struct Probe {
  FILE* out = nullptr;
  pa_mainloop* loop = nullptr;
  pa_stream* stream = nullptr;
  int rate = 48000;
  double seconds = 0;
  int64_t written = 0, startNs = 0, askedNs = 0;
  bool asking = false;
  bool tone = false;
};

void OnTiming(pa_stream* stream, int success, void* data) {
  auto* probe = static_cast<Probe*>(data);
  const int64_t answeredNs = MonotonicNs();
  probe->asking = false;
  const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
  if (!timing) return;
  const int64_t stampNs =
      sound::MonotonicNsOfWallUs(int64_t{timing->timestamp.tv_sec} * 1'000'000 + timing->timestamp.tv_usec);
  std::fprintf(probe->out, "T %lld %lld %lld %llu %llu %lld %lld %d %d\n",
               static_cast<long long>(probe->askedNs), static_cast<long long>(answeredNs),
               static_cast<long long>(stampNs), static_cast<unsigned long long>(timing->sink_usec),
               static_cast<unsigned long long>(timing->transport_usec),
               static_cast<long long>(timing->read_index), static_cast<long long>(timing->write_index),
               timing->synchronized_clocks, timing->playing);
}

void OnWrite(pa_stream* stream, size_t bytes, void* data) {
  auto* probe = static_cast<Probe*>(data);
  const int64_t nowNs = MonotonicNs();
  if (probe->startNs == 0) probe->startNs = nowNs;
  while (bytes >= sizeof(float)) {
    void* buffer = nullptr;
    size_t size = bytes;
    if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) return;
    const size_t count = size / sizeof(float);
    auto* samples = static_cast<float*>(buffer);
    for (size_t i = 0; i < count; ++i) {
      const double phase =
          static_cast<double>((probe->written + static_cast<int64_t>(i)) % probe->rate) / probe->rate;
      samples[i] = probe->tone ? static_cast<float>(0.3 * std::sin(2 * M_PI * 1000 * phase + 0.5)) : 0.0f;
    }
    std::fprintf(probe->out, "W %lld %lld %zu\n", static_cast<long long>(nowNs),
                 static_cast<long long>(probe->written), count);
    pa_stream_write(stream, buffer, count * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= count * sizeof(float);
    probe->written += static_cast<int64_t>(count);
  }
  if (!probe->asking && nowNs - probe->askedNs >= 50'000'000) {
    if (pa_operation* operation = pa_stream_update_timing_info(stream, &OnTiming, probe)) {
      pa_operation_unref(operation);
      probe->asking = true;
      probe->askedNs = MonotonicNs();
    }
  }
  if (static_cast<double>(nowNs - probe->startNs) * 1e-9 > probe->seconds) pa_mainloop_quit(probe->loop, 0);
}

void OnContext(pa_context* context, void* data) {
  auto* probe = static_cast<Probe*>(data);
  const pa_context_state_t state = pa_context_get_state(context);
  if (!PA_CONTEXT_IS_GOOD(state)) pa_mainloop_quit(probe->loop, 1);
  if (state != PA_CONTEXT_READY) return;
  const pa_sample_spec spec = {PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(probe->rate), 1};
  probe->stream = pa_stream_new(context, "answers", &spec, nullptr);
  // As the program's stream asks: 140 ms held, at least 30 ms a request, no prebuffering.
  const auto bytesOf = [&](int ms) {
    return static_cast<uint32_t>(probe->rate * ms / 1000) * uint32_t{sizeof(float)};
  };
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = bytesOf(140);
  attributes.prebuf = 0;
  attributes.minreq = bytesOf(30);
  attributes.fragsize = static_cast<uint32_t>(-1);
  pa_stream_set_write_callback(probe->stream, &OnWrite, probe);
  pa_stream_connect_playback(probe->stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: server_answers SECONDS FILE [RATE [tone]]\n");
    return 2;
  }
  Probe probe;
  probe.seconds = std::atof(argv[1]);
  if (argc > 3) probe.rate = std::atoi(argv[3]);
  probe.tone = argc > 4 && std::strcmp(argv[4], "tone") == 0;
  probe.out = std::fopen(argv[2], "w");
  if (!probe.out || probe.rate <= 0) {
    std::fprintf(stderr, "server_answers: cannot write %s\n", argv[2]);
    return 1;
  }
  probe.loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(probe.loop), "server_answers");
  pa_context_set_state_callback(context, &OnContext, &probe);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::fprintf(stderr, "server_answers: no sound server answers\n");
    return 1;
  }
  int result = 0;
  pa_mainloop_run(probe.loop, &result);
  if (probe.stream) pa_stream_unref(probe.stream);
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(probe.loop);
  std::fclose(probe.out);
  return result;
}
