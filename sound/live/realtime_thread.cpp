#include "sound/live/realtime_thread.h"

#include <pthread.h>
#include <sched.h>

namespace sound {
namespace {

// Low among real-time threads: above every ordinary thread, below the sound server's own.
constexpr int RENDER_PRIORITY = 5;

}  // namespace

void AskForRealTime() {
  sched_param parameter{};
  parameter.sched_priority = RENDER_PRIORITY;
  // A child process would not keep it (there is none, but a real-time thread should not be
  // inherited by accident).
  pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &parameter);
}

}  // namespace sound
