// marbleton-curve --listen on a sound server of the test's own (PulseAudio, and PipeWire through
// its pulse server): minimodem hears each file played, and the curve is the file curve's; what
// the sink plays is the file; every way out leaves no sink and no decoder behind; a terminal unit
// on a serial line (a pseudo-terminal, minimodem behind it) is read as a decoder is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "curve/wav_reader.h"
#include "tests/support/recording.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

enum class Server { kPulseAudio, kPipeWire };

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The minimodem that reads the curve's files as they play, on the source the curve names.
const std::string MINIMODEM = "minimodem --rx --baudot --stopbits 1.5 -q -M {mark} -S {space} {baud}";

class CurveListenTest : public test::ScratchTest, public ::testing::WithParamInterface<Server> {
 protected:
  CurveListenTest() : ScratchTest("curve-listen") {}

  void SetUp() override {
    const bool pipewire = GetParam() == Server::kPipeWire;
    for (const char* tool :
         pipewire ? std::vector<const char*>{"pipewire", "wireplumber", "pipewire-pulse", "dbus-run-session",
                                             "pactl", "pw-record", "minimodem"}
                  : std::vector<const char*>{"pulseaudio", "pactl", "parec", "minimodem"}) {
      if (!Have(tool)) {
        if (std::getenv("CI")) FAIL() << tool << " is missing: scripts/test installs it";
        GTEST_SKIP() << tool << " is not installed";
      }
    }
    const std::string script = std::string(MARBLETON_SOURCE_DIR) +
                               (pipewire ? "/scripts/private-pipewire " : "/scripts/private-pulseaudio ");
    const std::string started = test::Trimmed(test::CommandOutput(script + Path("server") + " 8000"));
    ASSERT_FALSE(started.empty()) << "the sound server did not start";
    server_ = std::stoi(started);
    pipewire_ = pipewire;
    environment_ = pipewire ? "XDG_RUNTIME_DIR='" + Path("server/run") +
                                  "' PULSE_SERVER='unix:" + Path("server/run/pulse/native") + "' "
                            : "PULSE_SERVER='unix:" + Path("server/native") + "' ";
    Write("text.txt", "RYRY THE QUICK BROWN FOX 123\r\n");
  }

  void TearDown() override {
    if (server_ > 0) kill(pipewire_ ? -server_ : server_, pipewire_ ? SIGKILL : SIGTERM);
  }

  // A command line run from the scratch directory on the server: its output and status.
  test::CommandResult Run(const std::string& line) const {
    return test::CommandResultOf("cd '" + Path("") + "' && " + environment_ + line + " 2>&1 </dev/null");
  }
  std::string Curve(const std::string& arguments) const {
    return std::string(CURVE_BINARY) + " --program " + MARBLETON_BINARY + " " + arguments;
  }
  // The server's sinks of the curve's making.
  bool CurveSinksLeft() const {
    return Run("pactl list short sinks").output.find("marbleton-curve-") != std::string::npos;
  }

  int server_ = -1;
  bool pipewire_ = false;
  std::string environment_;
};

// A live curve of two files agrees with the file curve of the same files: minimodem, which reads
// the files exactly from 0 dB up, reads them so as they play; the sinks are gone at the end.
TEST_P(CurveListenTest, ALiveCurveIsTheFileCurve) {
  const std::string plan = "--snr 6 --seeds 2 --text text.txt --rate 8000 --jobs 2";
  const test::CommandResult live =
      Run(Curve("--listen --decoder '" + MINIMODEM + "' " + plan + " --out live"));
  ASSERT_EQ(live.status, 0) << live.output;
  const test::CommandResult file =
      Run(Curve("--decoder '" + MINIMODEM + " -f {wav}' " + plan + " --out file"));
  ASSERT_EQ(file.status, 0) << file.output;
  EXPECT_EQ(Read("live/curve.csv"), Read("file/curve.csv")) << live.output;
  EXPECT_FALSE(CurveSinksLeft());
}

// A decoder that listens hears until it is ended: one that ends by itself before its file has
// played, with a good status or not, did not hear it, and its row is failed, not scored.
TEST_P(CurveListenTest, ADecoderThatEndsByItselfIsNoReading) {
  const test::CommandResult run =
      Run(Curve("--listen --settle 0.2 --tail 0.5 --decoder true --snr 6 --seeds 1 --text text.txt --rate "
                "8000 --out out"));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("the decoder ended by itself while none_+6dB_1.wav played (exit status 0)"),
            std::string::npos)
      << run.output;
  EXPECT_NE(Read("out/points.csv").find(",failed,"), std::string::npos) << Read("out/points.csv");
}

// What the sink plays is the file: a recording of its monitor lines up with the file's samples at
// a correlation of at least 0.999, with no gap; a serial line is read as a decoder's output.
TEST_P(CurveListenTest, TheSinkPlaysTheFileAndASerialLineIsRead) {
  ASSERT_EQ(Run("pactl load-module module-null-sink sink_name=bench rate=8000 channels=1").status, 0);
  // A terminal unit: minimodem on the sink's monitor, writing what it reads into a serial line.
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const pid_t unit = fork();
  if (unit == 0) {
    dup2(master, STDOUT_FILENO);
    const std::string command = environment_ +
                                "PULSE_SOURCE=bench.monitor exec minimodem --rx --baudot "
                                "--stopbits 1.5 -q -M 1331.06 -S 1500.51 45.45";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Each server's own recorder: PipeWire's, and the pulse protocol's on PulseAudio.
  const pid_t recorder = fork();
  if (recorder == 0) {
    const std::string command =
        environment_ +
        (pipewire_ ? "exec pw-record --target bench -P '{ stream.capture.sink=true }' --rate 8000 "
                     "--channels 1 --format s16 '"
                   : "exec parec -d bench.monitor --rate=8000 --channels=1 --format=s16le "
                     "--file-format=wav '") +
        Path("recording.wav") + "'";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const test::CommandResult run =
      Run(Curve("--listen --device bench --serial " + std::string(name) +
                ":9600 --snr 30 --seeds 1 --text text.txt --rate 8000 --keep --out out"));
  kill(recorder, SIGINT);
  waitpid(recorder, nullptr, 0);
  kill(unit, SIGTERM);
  waitpid(unit, nullptr, 0);
  close(master);
  close(slave);
  ASSERT_EQ(run.status, 0) << run.output;
  const auto rows = Read("out/points.csv");
  EXPECT_NE(rows.find(",ok,"), std::string::npos) << rows;
  EXPECT_NE(rows.find(",0,ok,"), std::string::npos) << "the terminal unit read every character: " << rows;
  // The recording against the file, where it lines them up best: the recorder may start late,
  // within the file's lead-in of a second of mark, or (PipeWire's, on a sink that runs before
  // anything plays on it) seconds before the first sample; from half a second into the file on it
  // is the file, every sample of it to its end.
  std::vector<float> file, recording;
  int rate = 0;
  std::string error;
  ASSERT_TRUE(curve::ReadWavSamples(Path("out/files/none_+30dB_1.wav"), file, rate, error)) << error;
  ASSERT_TRUE(curve::ReadWavSamples(Path("recording.wav"), recording, rate, error)) << error;
  const auto correlation = [&](long offset, size_t step) {
    // The file's sample i against the recording's i + offset.
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = static_cast<size_t>(rate / 2); i < file.size(); i += step) {
      const long at = static_cast<long>(i) + offset;
      if (at < 0 || at >= static_cast<long>(recording.size())) return 0.0;  // not the whole file
      xy += file[i] * recording[static_cast<size_t>(at)], xx += file[i] * file[i];
      yy += recording[static_cast<size_t>(at)] * recording[static_cast<size_t>(at)];
    }
    return xy / std::sqrt(xx * yy + 1e-30);
  };
  double best = 0;
  long bestOffset = 0;
  for (long offset = -rate / 2; offset < static_cast<long>(recording.size()); ++offset) {
    const double c = correlation(offset, 16);
    if (c > best) best = c, bestOffset = offset;
  }
  best = correlation(bestOffset, 1);
  EXPECT_GE(best, 0.999) << "the file as the sink played it";
}

// Ctrl-C (on PulseAudio) and SIGTERM (on PipeWire) in the middle of a live curve: no sink, no
// decoder and no player left, and the tables hold every file finished.
TEST_P(CurveListenTest, EveryWayOutLeavesNoSinkNorDecoder) {
  // Ctrl-C on one server, SIGTERM on the other: each run takes seconds of real time.
  for (const int signal : {pipewire_ ? SIGTERM : SIGINT}) {
    const pid_t curve = fork();
    if (curve == 0) {
      const std::string command =
          "cd '" + Path("") + "' && " + environment_ + "exec " +
          Curve("--listen --decoder 'sleep 0.37; " + MINIMODEM +
                "' --snr 0 --seeds 6 --text text.txt --rate 8000 --jobs 2 --out out") +
          " >/dev/null 2>&1";
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_TRUE(CurveSinksLeft()) << "the sinks while it runs";
    kill(curve, signal);
    int status = 0;
    waitpid(curve, &status, 0);
    EXPECT_FALSE(CurveSinksLeft()) << signal;
    EXPECT_FALSE(test::Running("sleep 0.37")) << signal;
    EXPECT_FALSE(test::Running("minimodem --rx --baudot --stopbits 1.5 -q -M")) << signal;
    EXPECT_TRUE(fs::exists(Path("out/points.csv"))) << signal;
    fs::remove_all(Path("out"));
  }
}

// The sound server stopping under a live curve: the curve comes to its end by itself (the files
// after it failed, not scored), and leaves no decoder behind.
TEST_P(CurveListenTest, AServerThatStopsEndsTheCurveAndLeavesNoDecoder) {
  const pid_t curve = fork();
  if (curve == 0) {
    const std::string command = "cd '" + Path("") + "' && " + environment_ + "exec " +
                                Curve("--listen --decoder 'sleep 0.41; " + MINIMODEM +
                                      "' --snr 0 --seeds 8 --text text.txt --rate 8000 --jobs 2 --out out") +
                                " >out.txt 2>&1";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(4));
  kill(pipewire_ ? -server_ : server_, SIGKILL);
  server_ = -1;
  int status = 0;
  for (int waited = 0; waited < 600 && waitpid(curve, &status, WNOHANG) != curve; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(WIFEXITED(status)) << "the curve came to an end by itself: " << Read("out.txt");
  EXPECT_NE(WEXITSTATUS(status), 0) << Read("out.txt");
  EXPECT_FALSE(test::Running("sleep 0.41"));
  EXPECT_FALSE(test::Running("minimodem --rx --baudot --stopbits 1.5 -q -M"));
  EXPECT_TRUE(fs::exists(Path("out/points.csv")));
}

INSTANTIATE_TEST_SUITE_P(Servers, CurveListenTest, ::testing::Values(Server::kPulseAudio, Server::kPipeWire),
                         [](const auto& info) {
                           return info.param == Server::kPulseAudio ? "PulseAudio" : "PipeWire";
                         });

}  // namespace
