#include "curve/listening.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace curve {
namespace {

// The longest the server is waited for in any one answer.
constexpr auto ANSWER_WAIT = std::chrono::seconds(5);
// The sound the stream asks the server to hold: enough that a busy machine leaves no gap.
constexpr int HELD_MS = 200;

void OnContext(pa_context*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// What an operation answered, for the thread that waits on it.
struct Answer {
  pa_threaded_mainloop* loop;
  bool done = false;
  bool ok = false;
  uint32_t index = PA_INVALID_INDEX;
};
void OnIndex(pa_context*, uint32_t index, void* userdata) {
  auto* answer = static_cast<Answer*>(userdata);
  answer->index = index;
  answer->ok = index != PA_INVALID_INDEX;
  answer->done = true;
  pa_threaded_mainloop_signal(answer->loop, 0);
}
void OnSuccess(pa_context*, int success, void* userdata) {
  auto* answer = static_cast<Answer*>(userdata);
  answer->ok = success != 0;
  answer->done = true;
  pa_threaded_mainloop_signal(answer->loop, 0);
}
void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* answer = static_cast<Answer*>(userdata);
  if (info) answer->ok = true;
  if (eol != 0) {
    answer->done = true;
    pa_threaded_mainloop_signal(answer->loop, 0);
  }
}

// One file's playing, as the server's thread sees it.
struct Playing {
  pa_threaded_mainloop* loop = nullptr;
  WavStream* wav = nullptr;
  uint64_t samples = 0;  // the file's
  uint64_t given = 0;    // samples written to the stream
  std::vector<float> chunk;
  int gaps = 0;
  bool draining = false;
  pa_operation* drain = nullptr;  // cancelled at the end, so that it never calls back after it
  std::atomic<bool> drained{false};
  std::atomic<bool> unread{false};  // the file would not give its samples
  std::atomic<bool> failed{false};
};
void OnDrained(pa_stream*, int, void* userdata) {
  auto* playing = static_cast<Playing*>(userdata);
  playing->drained = true;
  pa_threaded_mainloop_signal(playing->loop, 0);
}
void OnWritable(pa_stream* stream, size_t bytes, void* userdata) {
  auto* playing = static_cast<Playing*>(userdata);
  const auto count =
      static_cast<size_t>(std::min<uint64_t>(bytes / sizeof(float), playing->samples - playing->given));
  if (count > 0) {
    if (!playing->wav->Read(playing->given, count, playing->chunk)) {
      playing->unread = true;
      playing->failed = true;
      return;
    }
    pa_stream_write(stream, playing->chunk.data(), count * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    playing->given += count;
  }
  if (playing->given == playing->samples && !playing->draining) {
    playing->draining = true;
    playing->drain = pa_stream_drain(stream, OnDrained, playing);
  }
}
// The stream ran dry: a gap, where the file still had samples to give.
void OnUnderflow(pa_stream*, void* userdata) {
  auto* playing = static_cast<Playing*>(userdata);
  if (!playing->draining) ++playing->gaps;
}
void OnStream(pa_stream* stream, void* userdata) {
  auto* playing = static_cast<Playing*>(userdata);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) playing->failed = true;
  pa_threaded_mainloop_signal(playing->loop, 0);
}

}  // namespace

struct SoundServer::State {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  std::vector<uint32_t> modules;

  // Waits, the loop locked, for `answer`; false where the server went away or took too long.
  bool Wait(Answer& answer, pa_operation* operation) {
    const auto deadline = std::chrono::steady_clock::now() + ANSWER_WAIT;
    while (operation && !answer.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
           std::chrono::steady_clock::now() < deadline) {
      pa_threaded_mainloop_unlock(loop);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pa_threaded_mainloop_lock(loop);
    }
    if (operation) pa_operation_unref(operation);
    return answer.done && answer.ok;
  }
};

SoundServer::SoundServer() : state_(std::make_unique<State>()) {}

SoundServer::~SoundServer() {
  RemoveSinks();
  if (state_->loop) pa_threaded_mainloop_stop(state_->loop);
  if (state_->context) {
    pa_context_set_state_callback(state_->context, nullptr, nullptr);
    pa_context_disconnect(state_->context);
    pa_context_unref(state_->context);
  }
  if (state_->loop) pa_threaded_mainloop_free(state_->loop);
}

bool SoundServer::Connect(std::string& error) {
  state_->loop = pa_threaded_mainloop_new();
  if (!state_->loop) {
    error = "cannot start a sound server's client";
    return false;
  }
  state_->context = pa_context_new(pa_threaded_mainloop_get_api(state_->loop), "marbleton-curve");
  pa_context_set_state_callback(state_->context, OnContext, state_->loop);
  pa_threaded_mainloop_lock(state_->loop);
  if (pa_context_connect(state_->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(state_->loop) < 0) {
    error = std::string("no sound server answers (") + pa_strerror(pa_context_errno(state_->context)) + ")";
    pa_threaded_mainloop_unlock(state_->loop);
    return false;
  }
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(state_->context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      error = std::string("no sound server answers (") + pa_strerror(pa_context_errno(state_->context)) + ")";
      pa_threaded_mainloop_unlock(state_->loop);
      return false;
    }
    pa_threaded_mainloop_wait(state_->loop);
  }
  pa_threaded_mainloop_unlock(state_->loop);
  return true;
}

bool SoundServer::MakeSink(const std::string& name, int rate, std::string& error) {
  const std::string arguments = "sink_name=" + name + " rate=" + std::to_string(rate) +
                                " channels=1 sink_properties=device.description=marbleton-curve";
  pa_threaded_mainloop_lock(state_->loop);
  Answer answer{state_->loop};
  const bool made = state_->Wait(answer, pa_context_load_module(state_->context, "module-null-sink",
                                                                arguments.c_str(), OnIndex, &answer));
  if (made) state_->modules.push_back(answer.index);
  pa_threaded_mainloop_unlock(state_->loop);
  if (!made) error = "the sound server made no null sink " + name;
  return made;
}

void SoundServer::RemoveSinks() {
  if (!state_->loop || state_->modules.empty()) return;
  pa_threaded_mainloop_lock(state_->loop);
  for (const uint32_t module : state_->modules) {
    Answer answer{state_->loop};
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(state_->context)))
      state_->Wait(answer, pa_context_unload_module(state_->context, module, OnSuccess, &answer));
  }
  state_->modules.clear();
  pa_threaded_mainloop_unlock(state_->loop);
}

bool SoundServer::HasSink(const std::string& name) {
  pa_threaded_mainloop_lock(state_->loop);
  Answer answer{state_->loop};
  const bool there =
      state_->Wait(answer, pa_context_get_sink_info_by_name(state_->context, name.c_str(), OnSink, &answer));
  pa_threaded_mainloop_unlock(state_->loop);
  return there;
}

SoundServer::Played SoundServer::Play(const std::string& sink, WavStream& wav,
                                      const std::atomic<bool>& stop) {
  Played played;
  const uint64_t samples = std::min(
      wav.StatedSamples(), wav.BytesAfterHeader() / static_cast<uint64_t>(std::max(1, wav.BytesPerSample())));
  const int rate = wav.SampleRate();
  if (samples == 0) {
    played.whole = true;
    return played;
  }
  Playing playing;
  playing.loop = state_->loop;
  playing.wav = &wav;
  playing.samples = samples;
  pa_threaded_mainloop_lock(state_->loop);
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(rate), 1};
  pa_stream* stream = pa_stream_new(state_->context, "a curve's file", &spec, nullptr);
  if (!stream) {
    played.error = std::string("the sound server took no stream (") +
                   pa_strerror(pa_context_errno(state_->context)) + ")";
    pa_threaded_mainloop_unlock(state_->loop);
    return played;
  }
  pa_stream_set_state_callback(stream, OnStream, &playing);
  pa_stream_set_write_callback(stream, OnWritable, &playing);
  pa_stream_set_underflow_callback(stream, OnUnderflow, &playing);
  const auto held = static_cast<uint32_t>(static_cast<size_t>(rate) * HELD_MS / 1000 * sizeof(float));
  const pa_buffer_attr attributes{static_cast<uint32_t>(-1), held, static_cast<uint32_t>(-1),
                                  static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
  if (pa_stream_connect_playback(stream, sink.c_str(), &attributes, PA_STREAM_NOFLAGS, nullptr, nullptr) <
      0) {
    played.error = std::string("the sound server would not play on ") + sink + " (" +
                   pa_strerror(pa_context_errno(state_->context)) + ")";
    // Nothing of this playing is called back once it has gone.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_unref(stream);
    pa_threaded_mainloop_unlock(state_->loop);
    return played;
  }
  pa_threaded_mainloop_unlock(state_->loop);
  // A server that goes away takes the stream with it, unsaid: the file has its own length and
  // some seconds more to play in.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(static_cast<double>(samples) / rate) + ANSWER_WAIT;
  while (!playing.drained && !playing.failed && !stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pa_threaded_mainloop_lock(state_->loop);
    const bool gone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(state_->context));
    pa_threaded_mainloop_unlock(state_->loop);
    if (gone || std::chrono::steady_clock::now() > deadline) playing.failed = true;
  }
  pa_threaded_mainloop_lock(state_->loop);
  played.whole = playing.drained && !playing.failed;
  played.gaps = playing.gaps;
  if (playing.failed)
    played.error =
        playing.unread ? "the file would not give its samples" : "the sound server stopped playing the file";
  if (playing.drain) {
    pa_operation_cancel(playing.drain);
    pa_operation_unref(playing.drain);
  }
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  pa_threaded_mainloop_unlock(state_->loop);
  return played;
}

}  // namespace curve
