// The latency of the program as a path simulator: from a sound played into the sink "other" to
// the same sound out of the sink "marbleton", the program taking other's monitor to marbleton
// (--input-device other.monitor --device marbleton) through a static path. Both monitors are
// recorded with the server's timing, so that each recorded sample has the host's time at which it
// was played; a burst of 1000 Hz every 0.7 to 1.1 s is played into "other" by paplay, and the
// latency of each is the time from its start in the one recording to its start in the other.
//
//   live_latency path/to/marbleton [bursts] [--own-stream] [-- marbleton's options]
//
// With --own-stream the program is run without PULSE_SERVER, so that on a PipeWire server it
// plays through PipeWire's own stream (its input is the pulse server's either way).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/monitor_recording.h"

namespace {

using bench::HostNsOf;
using bench::RATE;
using bench::Recording;

// The starts of the bursts in a recording: the first sample above a tenth of the loudest after
// 200 ms below a hundredth of it.
std::vector<double> BurstStarts(const Recording& recording) {
  float loudest = 0;
  for (const float sample : recording.samples) loudest = std::max(loudest, std::abs(sample));
  std::vector<double> starts;
  size_t quiet = 0;
  for (size_t k = 0; k < recording.samples.size(); ++k) {
    const float magnitude = std::abs(recording.samples[k]);
    if (magnitude > loudest / 10 && quiet >= static_cast<size_t>(RATE / 5))
      starts.push_back(HostNsOf(recording, static_cast<double>(k)));
    quiet = magnitude < loudest / 100 ? quiet + 1 : 0;
  }
  return starts;
}

// A WAV of 16-bit mono samples at RATE.
void WriteWav(const std::string& path, const std::vector<float>& samples) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  const auto put = [&](uint32_t value, int bytes) {
    std::fwrite(&value, static_cast<size_t>(bytes), 1, file);
  };
  const auto bytes = static_cast<uint32_t>(samples.size() * 2);
  std::fputs("RIFF", file);
  put(36 + bytes, 4);
  std::fputs("WAVEfmt ", file);
  put(16, 4), put(1, 2), put(1, 2), put(RATE, 4), put(RATE * 2, 4), put(2, 2), put(16, 2);
  std::fputs("data", file);
  put(bytes, 4);
  for (const float sample : samples)
    put(static_cast<uint16_t>(static_cast<int16_t>(std::lround(sample * 32767))), 2);
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: live_latency path/to/marbleton [bursts] [--own-stream] [-- options]\n");
    return 2;
  }
  const int bursts = argc > 2 && argv[2][0] != '-' ? std::atoi(argv[2]) : 20;
  bool ownStream = false;
  std::vector<const char*> arguments = {argv[1], "--input-device", "other.monitor", "--device", "marbleton"};
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--own-stream") ownStream = true;
    if (std::string(argv[i]) == "--") {
      for (++i; i < argc; ++i) arguments.push_back(argv[i]);
    }
  }
  arguments.push_back(nullptr);

  // The bursts: 2 s of a steady tone first, for the program to set its levels by, then 50 ms of
  // 1000 Hz every 0.7 to 1.1 s.
  std::vector<float> sound(static_cast<size_t>(2 * RATE));
  for (size_t n = 0; n < sound.size(); ++n)
    sound[n] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 1000 * static_cast<double>(n) / RATE));
  sound.resize(sound.size() + RATE, 0.0f);
  for (int b = 0; b < bursts; ++b) {
    const size_t at = sound.size();
    sound.resize(at + static_cast<size_t>((0.7 + 0.1 * (b % 5)) * RATE), 0.0f);
    for (size_t n = 0; n < static_cast<size_t>(RATE / 20); ++n)
      sound[at + n] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 1000 * static_cast<double>(n) / RATE));
  }
  sound.resize(sound.size() + RATE, 0.0f);
  const std::string bursting = "/tmp/live_latency_" + std::to_string(getpid()) + ".wav";
  WriteWav(bursting, sound);

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  if (!bench::Connect(loop, context, "live_latency")) {
    std::fprintf(stderr, "live_latency: no sound server\n");
    return 1;
  }
  Recording in, out;
  bench::Record(loop, context, "other.monitor", in);
  bench::Record(loop, context, "marbleton.monitor", out);

  const pid_t program = fork();
  if (program == 0) {
    if (ownStream) unsetenv("PULSE_SERVER");
    execv(argv[1], const_cast<char* const*>(arguments.data()));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const int played = std::system(("paplay -d other " + bursting).c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(program, SIGINT);
  int status = 0;
  waitpid(program, &status, 0);
  bench::StopRecording(loop, in);
  bench::StopRecording(loop, out);
  pa_threaded_mainloop_stop(loop);
  std::remove(bursting.c_str());
  if (played != 0) {
    std::fprintf(stderr, "live_latency: paplay failed\n");
    return 1;
  }

  // Both recordings kept where LIVE_LATENCY_KEEP names a folder, to look at.
  if (const char* keep = std::getenv("LIVE_LATENCY_KEEP")) {
    WriteWav(std::string(keep) + "/in.wav", in.samples);
    WriteWav(std::string(keep) + "/out.wav", out.samples);
  }
  // Each burst in, matched with the first start out after it.
  const std::vector<double> starts = BurstStarts(in), arrivals = BurstStarts(out);
  std::vector<double> latenciesMs;
  for (const double start : starts) {
    const auto arrival = std::lower_bound(arrivals.begin(), arrivals.end(), start);
    if (arrival != arrivals.end() && *arrival - start < 500e6)
      latenciesMs.push_back((*arrival - start) * 1e-6);
  }
  if (latenciesMs.size() < 2) {
    std::fprintf(stderr, "live_latency: %zu bursts in, %zu out: nothing to measure\n", starts.size(),
                 arrivals.size());
    return 1;
  }
  std::sort(latenciesMs.begin(), latenciesMs.end());
  std::printf("input to output over %zu bursts: median %.1f ms, least %.1f ms, most %.1f ms\n",
              latenciesMs.size(), latenciesMs[latenciesMs.size() / 2], latenciesMs.front(),
              latenciesMs.back());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
