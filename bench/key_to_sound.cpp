// The latency from a key to its sound, as a person at the program hears it: the program runs on
// the sound server named by PULSE_SERVER, its fixed-tone test is given keys that change the tone,
// and the monitor of the server's default sink is recorded with the server's own timing, so that
// each recorded sample has the host's time at which it was played. The latency of a key is the
// time from writing it to the program to the first half-cycle of the new tone.
//
//   key_to_sound path/to/marbleton [presses] [--own-stream]
//
// With --own-stream the program is run without PULSE_SERVER, so that on a PipeWire server (whose
// pulse server PULSE_SERVER names for the recording) it takes PipeWire's own stream.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/monitor_recording.h"
#include "hardware/machine_time.h"

using bench::HostNsOf;
using bench::RATE;
using bench::Recording;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: key_to_sound path/to/marbleton [presses] [--own-stream]\n");
    return 2;
  }
  const int presses = argc > 2 ? std::atoi(argv[2]) : 10;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  if (!bench::Connect(loop, context, "key_to_sound")) {
    std::fprintf(stderr, "key_to_sound: no sound server\n");
    return 1;
  }
  Recording recording;
  bench::Record(loop, context, "@DEFAULT_MONITOR@", recording);

  bool ownStream = false;
  for (int i = 2; i < argc; ++i) ownStream = ownStream || std::string(argv[i]) == "--own-stream";
  int keys[2];
  if (pipe(keys) != 0) return 1;
  const pid_t program = fork();
  if (program == 0) {
    dup2(keys[0], STDIN_FILENO);
    close(keys[1]);
    freopen("/dev/null", "w", stdout);
    if (ownStream) unsetenv("PULSE_SERVER");
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    _exit(127);
  }
  close(keys[0]);
  auto type = [&](char key) {
    const int64_t at = hw::SystemClock().NowNs();
    if (write(keys[1], &key, 1) != 1) std::fprintf(stderr, "key_to_sound: the program took no key\n");
    return at;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  type('Z');
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // 2 sounds 1500 Hz, 5 the 1330 Hz mark: each press changes the tone.
  std::vector<std::pair<int64_t, bool>> pressed;  // host ns, to the space
  for (int i = 0; i < presses; ++i) {
    const bool space = i % 2 == 0;
    pressed.emplace_back(type(space ? '2' : '5'), space);
    std::this_thread::sleep_for(std::chrono::milliseconds(400 + 37 * (i % 5)));
  }
  type('Q');
  waitpid(program, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  bench::StopRecording(loop, recording);
  pa_threaded_mainloop_stop(loop);

  // The half-cycles of the recording, each as space, mark or neither.
  const std::vector<float>& samples = recording.samples;
  std::vector<double> crossings;
  for (size_t k = 1; k < samples.size(); ++k) {
    if ((samples[k - 1] < 0) != (samples[k] < 0))
      crossings.push_back(static_cast<double>(k - 1) + samples[k - 1] / (samples[k - 1] - samples[k]));
  }
  std::vector<double> latenciesMs;
  size_t next = 1;
  for (const auto& [atNs, space] : pressed) {
    // The first half-cycle of the new tone after the key: three of them in a row.
    const double wantedHalf = RATE / (2 * (space ? 1500.56 : 1331.0));
    size_t run = 0;
    for (; next < crossings.size() && run < 3; ++next) {
      if (HostNsOf(recording, crossings[next]) < static_cast<double>(atNs)) continue;
      run = std::abs(crossings[next] - crossings[next - 1] - wantedHalf) < 0.4 ? run + 1 : 0;
    }
    if (run < 3) break;
    // The new tone starts at the crossing before the three.
    latenciesMs.push_back((HostNsOf(recording, crossings[next - 4]) - static_cast<double>(atNs)) * 1e-6);
  }
  if (latenciesMs.empty()) {
    std::fprintf(stderr, "key_to_sound: no change of tone found in %zu samples\n", samples.size());
    return 1;
  }
  std::vector<double> sorted = latenciesMs;
  std::sort(sorted.begin(), sorted.end());
  std::printf("key to sound over %zu presses: median %.1f ms, least %.1f ms, most %.1f ms\n", sorted.size(),
              sorted[sorted.size() / 2], sorted.front(), sorted.back());
  return 0;
}
