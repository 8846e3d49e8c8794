#include "sound/live/pulse/pulse_connection.h"

#include "sound/live/audio_sink.h"

namespace sound {
namespace {

using Named = std::vector<std::pair<std::string, std::string>>;

struct Listing {
  pa_threaded_mainloop* loop;
  Named named;
};

// One answer of a listing: an entry, or its end.
template <typename Info>
void Listed(const Info* info, int last, void* data) {
  auto* listing = static_cast<Listing*>(data);
  if (last == 0 && info)
    listing->named.emplace_back(info->name, info->description ? info->description : info->name);
  if (last != 0) pa_threaded_mainloop_signal(listing->loop, 0);
}

}  // namespace

bool Connection::Open(std::string& error) {
  if (!loop_) {
    error = "the sound server's client library could not start";
    return false;
  }
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), OUTPUT_APPLICATION);
  pa_context_set_state_callback(context_, &Connection::Wake, loop_);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(loop_) < 0) {
    error = pa_strerror(pa_context_errno(context_));
    return false;
  }
  loopStarted_ = true;
  Lock lock(loop_);
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      error = pa_strerror(pa_context_errno(context_));
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }
}

void Connection::Await(pa_operation* operation, const bool* lost) {
  if (!operation) return;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && !(lost && *lost))
    pa_threaded_mainloop_wait(loop_);
  pa_operation_unref(operation);
}

Named Connection::Sinks() {
  Listing listing{loop_, {}};
  Lock lock(loop_);
  Await(pa_context_get_sink_info_list(
      context_, [](pa_context*, const pa_sink_info* info, int last, void* data) { Listed(info, last, data); },
      &listing));
  return listing.named;
}

Named Connection::Sources() {
  Listing listing{loop_, {}};
  Lock lock(loop_);
  Await(pa_context_get_source_info_list(
      context_,
      [](pa_context*, const pa_source_info* info, int last, void* data) { Listed(info, last, data); },
      &listing));
  return listing.named;
}

void Connection::Close() {
  if (!loop_) return;
  if (context_) {
    {
      Lock lock(loop_);
      pa_context_disconnect(context_);
    }
    if (loopStarted_) pa_threaded_mainloop_stop(loop_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

}  // namespace sound
