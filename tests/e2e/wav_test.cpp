// The built program with its command line: the options and their errors, and the sound written
// to a WAV file, decoded by minimodem and compared edge by edge with the channel model driven by
// the ideal write times. In a file, machine time is the sample clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sound/file/truth_file.h"
#include "tests/support/edges.h"
#include "tests/support/ideal_detector.h"
#include "tests/support/pty_session.h"
#include "tests/support/recording.h"
#include "tests/support/scratch.h"
#include "tests/support/synthetic_keying.h"

namespace {

namespace fs = std::filesystem;

constexpr int RATE = 48000;
constexpr const char* MENU_END = "Select A, B, C, X, or Z.";
constexpr const char* PROMPT = "Type in the line you would like to send....\r\n\r\n";
// Where the idle tone (the 170 Hz mark) is not the mark of the shift, a decoder finds no mark of
// its own before the first start element and may misframe this lead-in while it locks.
constexpr const char* LEAD_IN = "RYRY RYRY ";

class WavTest : public test::ScratchTest {
 protected:
  WavTest() : ScratchTest("wav-e2e") {}
  void SetUp() override {
    fs::permissions(directory_, fs::perms::all);  // an unprivileged run may write here too
    // The emulated PC runs a thousand iterations in a millisecond: the delay unit is exact.
    Write("marbleton.cfg", "1000");
  }

  // A run at the main menu that other runs were refused beside: it ends as a fixed tone's test
  // ends, its sound file `name` whole.
  void EndsWhole(test::PtySession& run, const std::string& name) {
    run.Type("Z5Q");
    const int status = run.WaitExit(10);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::vector<float> samples = test::ReadWav(Path(name));
    EXPECT_GT(samples.size(), 0u);
    EXPECT_EQ(samples.size(), (fs::file_size(Path(name)) - test::WavDataOffset(Path(name))) / 2);
  }
  test::SessionOptions WavTo(const std::string& name) const {
    test::SessionOptions options;
    options.arguments = {"--wav", Path(name)};
    return options;
  }
};

// What the edges of a recording say against the model of the ideal writes of `text`.
struct EdgeFigures {
  size_t edges = 0;
  size_t missing = 0;      // model edges with no crossing in the sound
  size_t unexplained = 0;  // crossings in the keyed stretch that no model edge accounts for
  size_t narrow = 0;       // edges of pulses narrower than a sample, not looked for
  double largestUs = NAN;  // the largest distance of a crossing from its edge
  double p99Us = NAN;
};

// The keyed stretch of `samples` against the channel model of `text` keyed at the setting. The
// file starts with the idle tone for as long as the menus waited, so the start of the keying is
// found first: the first half-cycle of the space.
EdgeFigures CompareWithModel(const std::vector<float>& samples, const std::string& text, uint16_t markHz,
                             uint16_t shiftHz, uint16_t bitTime, int sampleRate = RATE) {
  EdgeFigures figures;
  const test::IdealKeying ideal = test::KeyText(text, markHz, shiftHz, bitTime, 0);
  const int64_t keyingNs = 500'000'000;  // KeyText's idle tone, before the first character
  // From the end of the first half-cycle on: the control word of the first character restarts
  // the wave from whatever phase the idle tone was in.
  const std::vector<double> allEdges = test::WaveEdgesNs(ideal.events, keyingNs + 1'000'000);
  // A half-cycle that a character's control word cuts to less than a sample, or the gate closes
  // on, is a pulse too narrow for the sample rate: the sound may not cross zero for it.
  const double SAMPLE_NS = 1e9 / sampleRate;
  std::vector<double> edges, narrow;
  for (size_t i = 0; i < allEdges.size(); ++i) {
    const bool close = (i > 0 && allEdges[i] - allEdges[i - 1] < SAMPLE_NS) ||
                       (i + 1 < allEdges.size() && allEdges[i + 1] - allEdges[i] < SAMPLE_NS) ||
                       allEdges[i] > static_cast<double>(ideal.endNs) - SAMPLE_NS;
    (close ? narrow : edges).push_back(allEdges[i]);
  }
  figures.narrow = narrow.size();
  const std::vector<double> crossings = test::ZeroCrossings(samples);
  if (edges.empty() || crossings.size() < 8) return figures;
  size_t firstSpace = 1;
  while (firstSpace < crossings.size() &&
         std::abs(sampleRate / (2 * (crossings[firstSpace] - crossings[firstSpace - 1])) - 1500.56) > 45) {
    ++firstSpace;
  }
  // Machine time to samples is n / RATE and a fixed delay: find it from where the space starts.
  double offset = 0;
  size_t best = 0;
  const double rate = sampleRate / 1e9;
  // Within a run of one tone a delay of a half-cycle more or less fits as well, so every edge
  // has its say.
  for (size_t j = firstSpace > 4 ? firstSpace - 4 : 0; j < std::min(crossings.size(), firstSpace + 16); ++j) {
    const double candidate = crossings[j] - edges.front() * rate;  // the first edge a millisecond on
    const test::EdgeMatch trial = test::MatchEdges(
        edges, crossings, [&](double ns) { return candidate + ns * rate; }, 0.5);
    if (trial.edgesNs.size() > best) best = trial.edgesNs.size(), offset = candidate;
  }
  // Refined by the median distance.
  test::EdgeMatch match = test::MatchEdges(
      edges, crossings, [&](double ns) { return offset + ns * rate; }, 2);
  std::vector<double> distances;
  for (size_t i = 0; i < match.edgesNs.size(); ++i)
    distances.push_back(match.crossings[i] - (offset + match.edgesNs[i] * rate));
  if (distances.empty()) return figures;
  std::vector<double> sorted = distances;
  std::sort(sorted.begin(), sorted.end());
  offset += sorted[sorted.size() / 2];
  match = test::MatchEdges(
      edges, crossings, [&](double ns) { return offset + ns * rate; }, 2);
  figures.edges = match.edgesNs.size();
  figures.missing = match.missing;
  std::vector<double> distancesUs;
  for (size_t i = 0; i < match.edgesNs.size(); ++i) {
    distancesUs.push_back(std::abs(match.crossings[i] - (offset + match.edgesNs[i] * rate)) * 1e6 /
                          sampleRate);
  }
  std::sort(distancesUs.begin(), distancesUs.end());
  if (!distancesUs.empty()) {
    figures.largestUs = distancesUs.back();
    figures.p99Us = distancesUs[distancesUs.size() * 99 / 100];
  }
  if (!match.crossings.empty()) {
    // Every crossing of the keyed stretch is an edge's, or lies at a narrow pulse if it crosses.
    const auto from = std::lower_bound(crossings.begin(), crossings.end(), match.crossings.front());
    const auto to = std::upper_bound(crossings.begin(), crossings.end(), match.crossings.back());
    for (auto c = from; c != to; ++c) {
      const bool matched = std::binary_search(match.crossings.begin(), match.crossings.end(), *c);
      const bool atNarrow = std::any_of(narrow.begin(), narrow.end(),
                                        [&](double ns) { return std::abs(*c - (offset + ns * rate)) < 2; });
      if (!matched && !atNarrow) ++figures.unexplained;
    }
  }
  return figures;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct Setting {
  char shiftKey;
  char speedKey;
  uint16_t shiftHz;
  uint16_t bitTime;
};

class TypedLineToWav : public WavTest, public ::testing::WithParamInterface<Setting> {};

// A typed line at every shift and speed, in a single take: minimodem decodes it exactly (past the
// lead-in where the idle tone is not the mark), and every zero crossing of the keyed stretch lies
// within 5 us of the channel model's transition.
TEST_P(TypedLineToWav, DecodesExactlyAndEveryEdgeIsTheModels) {
  const Setting setting = GetParam();
  const auto markHz = static_cast<uint16_t>(1500 - setting.shiftHz);
  const std::string message = "the quick brown fox jumps over the lazy dog 0123456789";
  const std::string line = Upper(LEAD_IN) + message;
  {
    test::PtySession session(MARBLETON_BINARY, directory_.string(), {}, WavTo("line.wav"));
    ASSERT_TRUE(session.WaitFor(MENU_END));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the idle tone, for the decoder to find
    ASSERT_TRUE(test::ChooseTransmission(session, 'B', setting.shiftKey, setting.speedKey));
    ASSERT_TRUE(session.WaitFor(PROMPT));
    session.Type(line + "\r");
    const int status = session.WaitExit(60);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << "\n"
                                                               << session.Output();
    EXPECT_EQ(session.Output().find("marbleton:"), std::string::npos) << session.Output();
  }
  const test::Decoded decoded = test::MinimodemDecode(Path("line.wav"), markHz, 1000.0 / setting.bitTime);
  if (setting.shiftHz == 170) {
    EXPECT_EQ(decoded.text, Upper(line)) << decoded.status;
  } else {
    ASSERT_GE(decoded.text.size(), message.size()) << decoded.text;
    EXPECT_EQ(decoded.text.substr(decoded.text.size() - message.size()), Upper(message)) << decoded.text;
  }
  const EdgeFigures edges = CompareWithModel(test::ReadWav(Path("line.wav")), Upper(line), markHz,
                                             setting.shiftHz, setting.bitTime);
  EXPECT_GT(edges.edges, 1000u);
  EXPECT_EQ(edges.missing, 0u);
  EXPECT_EQ(edges.unexplained, 0u);
  EXPECT_LE(edges.largestUs, 5.0);
  std::cout << "minimodem: \"" << decoded.text << "\"; " << edges.edges << " edges, largest distance "
            << edges.largestUs << " us; " << edges.narrow << " edges of pulses narrower than a sample\n";
}

INSTANTIATE_TEST_SUITE_P(
    EveryShiftAndSpeed, TypedLineToWav,
    ::testing::Values(Setting{'D', 'J', 170, 22}, Setting{'D', 'K', 170, 20}, Setting{'D', 'L', 170, 18},
                      Setting{'D', 'M', 170, 13}, Setting{'D', 'N', 170, 9}, Setting{'E', 'J', 425, 22},
                      Setting{'E', 'K', 425, 20}, Setting{'E', 'L', 425, 18}, Setting{'E', 'M', 425, 13},
                      Setting{'E', 'N', 425, 9}, Setting{'F', 'J', 850, 22}, Setting{'F', 'K', 850, 20},
                      Setting{'F', 'L', 850, 18}, Setting{'F', 'M', 850, 13}, Setting{'F', 'N', 850, 9}),
    [](const ::testing::TestParamInfo<Setting>& info) {
      return std::string(1, info.param.shiftKey) + info.param.speedKey;
    });

// Keys from a pipe: the file is a function of the keys, the files and the options, the same
// bytes on every run; it starts with a second of the idle tone; the noise of a seed is the same
// every time and another seed's is other, and it sounds from the first sample to the last.
TEST_F(WavTest, FromAPipeTheSameKeysGiveTheSameFile) {
  const auto run = [&](const std::string& name, const std::string& options) {
    const std::string command = "cd " + directory_.string() + " && printf 'BDJhello world\\r' | " +
                                MARBLETON_BINARY + " --wav " + name + " " + options + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 1 << 8) << options;
    std::ifstream file(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };
  const std::string first = run("a.wav", "");
  EXPECT_EQ(run("b.wav", ""), first);
  EXPECT_EQ(run("c.wav", ""), first);
  // The first start element (the space) comes a second and a few milliseconds in: the shift and
  // speed keys and the line take no time.
  const std::vector<float> samples = test::ReadWav(Path("a.wav"));
  const std::vector<double> crossings = test::ZeroCrossings(samples);
  size_t space = 1;
  while (space < crossings.size() &&
         (crossings[space] < RATE / 10 || RATE / (2 * (crossings[space] - crossings[space - 1])) < 1450)) {
    ++space;  // past the start of the idle tone, to the first half-cycle of the space
  }
  ASSERT_LT(space, crossings.size());
  EXPECT_NEAR(crossings[space] / RATE, 1.0, 0.01);

  const std::string noisy = run("n1.wav", "--snr 10 --seed 5");
  EXPECT_EQ(run("n2.wav", "--snr 10 --seed 5"), noisy);
  EXPECT_NE(run("n3.wav", "--snr 10 --seed 6"), noisy);
  EXPECT_EQ(run("n4.wav", "--snr 10 --seed 5 --timer-clock 1331000 --rate 48000"), noisy);  // the defaults
  const std::vector<float> withNoise = test::ReadWav(Path("n1.wav"));
  ASSERT_EQ(withNoise.size(), samples.size());
  // Noise of a 0.15 standard deviation over a signal lowered to 0.16: no run of silence, at
  // either end.
  for (size_t i : {size_t{0}, size_t{1}, size_t{2}, withNoise.size() - 2, withNoise.size() - 1}) {
    EXPECT_GT(std::abs(withNoise[i] - samples[i] * 0.155f / 0.3f), 1e-4) << i;
  }
}

class LineAtARate : public WavTest, public ::testing::WithParamInterface<int> {};

// A line keyed from a pipe at each rate that decoders and simulators use: minimodem decodes it
// exactly from its first character, and at 22050 Hz and up every zero crossing lies where the
// channel model puts its edge (p99 within 5 us). Below, the steps are so wide that a crossing
// near a change of tone moves; the figures are printed.
TEST_P(LineAtARate, DecodesExactlyAndTheEdgesAreTheModels) {
  const int rate = GetParam();
  const std::string line = "RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";
  const std::string command = "cd " + directory_.string() + " && printf 'BDJ" + line + "\\r' | " +
                              MARBLETON_BINARY + " --wav line.wav --rate " + std::to_string(rate) +
                              " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 1 << 8);
  const test::Decoded decoded = test::MinimodemDecode(Path("line.wav"), 1331, 1000.0 / 22);
  EXPECT_EQ(decoded.text, line) << decoded.status;
  const EdgeFigures edges = CompareWithModel(test::ReadWav(Path("line.wav")), line, 1330, 170, 22, rate);
  EXPECT_GT(edges.edges, 1000u);
  if (rate >= 22050) {
    EXPECT_EQ(edges.missing, 0u);
    EXPECT_LE(edges.p99Us, 5.0);
  }
  std::cout << rate << " Hz: minimodem \"" << decoded.text << "\"; " << edges.edges << " edges, "
            << edges.missing << " missed; distance p99 " << edges.p99Us << " us, largest " << edges.largestUs
            << " us\n";
}

INSTANTIATE_TEST_SUITE_P(DecodersRates, LineAtARate,
                         ::testing::Values(8000, 11025, 12000, 22050, 44100, 48000, 96000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param);
                         });

// The test file, line ends and figures included, at one setting. minimodem, like many decoders,
// goes back to letters after a space; the keyer keeps figures across it, as the teleprinter does,
// so no figure follows a space here.
TEST_F(WavTest, TestFileDecodesExactlyAndEveryEdgeIsTheModels) {
  const std::string content = std::string(LEAD_IN) + "CQ CQ DE MARBLETON\r\nRYRY 0123456789?:().,/-\r\n";
  Write("testryry.dat", content);
  {
    test::PtySession session(MARBLETON_BINARY, directory_.string(), {}, WavTo("file.wav"));
    ASSERT_TRUE(session.WaitFor(MENU_END));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(test::ChooseTransmission(session, 'A', 'E', 'K'));
    const int status = session.WaitExit(60);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << "\n"
                                                               << session.Output();
  }
  test::Decoded decoded = test::MinimodemDecode(Path("file.wav"), 1075, 50);
  const std::string wanted = "CQ CQ DE MARBLETON\nRYRY 0123456789?:().,/-";
  std::string text;
  for (char c : decoded.text) {
    if (c != '\r') text += c;
  }
  ASSERT_GE(text.size(), wanted.size()) << text;
  EXPECT_EQ(text.substr(text.size() - wanted.size()), wanted) << text;
  const EdgeFigures edges = CompareWithModel(test::ReadWav(Path("file.wav")), content, 1075, 425, 20);
  EXPECT_GT(edges.edges, 1000u);
  EXPECT_EQ(edges.missing, 0u);
  EXPECT_EQ(edges.unexplained, 0u);
  EXPECT_LE(edges.largestUs, 5.0);
}

// A SIGTERM in the middle of a long test file: the file is a valid WAV file that holds the sound
// of every character echoed before the signal.
TEST_F(WavTest, SignalInTheMiddleOfALongTestFileLeavesAValidFile) {
  const std::string line = "RYRY THE QUICK BROWN FOX 0123456789\r\n";  // 39 frames with its shifts
  std::string content;
  while (content.size() < 40'000) content += line;  // about 70 minutes of sound
  Write("testryry.dat", content);
  test::PtySession session(MARBLETON_BINARY, directory_.string(), {}, WavTo("long.wav"));
  ASSERT_TRUE(test::ChooseTransmission(session, 'A', 'D', 'J'));
  // Written as fast as it renders: wait until a few minutes of sound are in the file.
  for (int i = 0; i < 400 && (!fs::exists(Path("long.wav")) || fs::file_size(Path("long.wav")) < 30'000'000);
       ++i) {
    session.WaitFor("never shown", 0.05);
  }
  session.Signal(SIGTERM);
  const int status = session.WaitExit(30);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  const uintmax_t bytes = fs::file_size(Path("long.wav"));
  int rate = 0;
  const std::vector<float> samples = test::ReadWav(Path("long.wav"), &rate);
  EXPECT_EQ(rate, RATE);
  EXPECT_GE(samples.size(), 30'000'000u / 2 - 100);
  // The header names every whole sample written, or all but the block (8192 samples) being
  // written when the signal came.
  const size_t header = test::WavDataOffset(Path("long.wav"));
  EXPECT_LE(samples.size(), (bytes - header) / 2);
  EXPECT_GE(samples.size() + 8192, (bytes - header) / 2);
  size_t echoed = 0;
  for (size_t at = session.Output().find("FOX"); at != std::string::npos;
       at = session.Output().find("FOX", at + 1))
    ++echoed;
  EXPECT_GT(echoed, 20u);
  const double echoedS = static_cast<double>(echoed - 1) * 39 * 0.165;
  EXPECT_GE(static_cast<double>(samples.size()) / RATE, echoedS);
}

// Written to a FIFO that another program reads to its end: the header says a stream of unknown
// length, which that program's copy keeps, and readers take the samples to the end of it.
TEST_F(WavTest, StreamThroughAFifoReadsBackAndDecodes) {
  ASSERT_EQ(mkfifo(Path("stream").c_str(), 0600), 0);
  std::thread reader([&] { std::system(("cat " + Path("stream") + " > " + Path("copy.wav")).c_str()); });
  const std::string line = "RYRY THE QUICK BROWN FOX 0123456789";
  {
    test::PtySession session(MARBLETON_BINARY, directory_.string(), {}, WavTo("stream"));
    ASSERT_TRUE(session.WaitFor(MENU_END));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(test::ChooseTransmission(session, 'B', 'D', 'J'));
    ASSERT_TRUE(session.WaitFor(PROMPT));
    session.Type(line + "\r");
    const int status = session.WaitExit(60);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << "\n"
                                                               << session.Output();
  }
  reader.join();
  const std::vector<float> samples = test::ReadWav(Path("copy.wav"));
  EXPECT_EQ(samples.size(), (fs::file_size(Path("copy.wav")) - test::WavDataOffset(Path("copy.wav"))) / 2);
  EXPECT_GT(samples.size(), 5u * RATE);
  EXPECT_EQ(test::MinimodemDecode(Path("copy.wav"), 1330, 1000.0 / 22).text, line);
}

// The sound to standard output, piped into a decoder: nothing but the WAV stream is in the pipe.
// With a terminal the screen goes to it, the menus and the colours' reset included; without one,
// nowhere. "-" and /dev/stdout are the same.
TEST_F(WavTest, StandardOutputCarriesTheSoundAloneToADecoder) {
  const std::string decoder =
      "minimodem --rx --baudot --stopbits 1.5 -M 1330 -S 1500 45.45 -f /dev/stdin 2>/dev/null";
  const std::string keys = "printf 'BDJRYRY CQ TEST\\r' | ";
  for (const char* name : {"-", "/dev/stdout"}) {
    // At a terminal.
    test::SessionOptions options;
    options.arguments = {"-c", keys + MARBLETON_BINARY + " --wav " + name + " | tee " + Path("stream.wav") +
                                   " | " + decoder + " >" + Path("decoded.txt")};
    test::PtySession session("/bin/sh", directory_.string(), {}, options);
    const int status = session.WaitExit(30);
    ASSERT_TRUE(WIFEXITED(status)) << name << ": " << status;
    std::ifstream decoded(Path("decoded.txt"));
    EXPECT_EQ(test::Trimmed(
                  std::string((std::istreambuf_iterator<char>(decoded)), std::istreambuf_iterator<char>())),
              "RYRY CQ TEST")
        << name;
    EXPECT_NE(session.Output().find(MENU_END), std::string::npos) << name;
    EXPECT_NE(session.Output().rfind("\x1b[0m\x1b[?25h"), std::string::npos) << name;
    std::ifstream stream(Path("stream.wav"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("\x1b["), std::string::npos) << name << ": the screen is in the stream";
    EXPECT_EQ(bytes.find("Select"), std::string::npos) << name << ": the screen is in the stream";
    EXPECT_EQ(bytes.size() % 2, 0u) << name;

    // Without one: a session of its own, with no controlling terminal.
    const std::string alone = "cd " + directory_.string() + " && " + keys + "setsid " + MARBLETON_BINARY +
                              " --wav " + name + " 2>/dev/null | sox -t wav - -n stat 2>&1";
    const std::string read = test::CommandOutput(alone);
    EXPECT_NE(read.find("Length (seconds):      2.9"), std::string::npos) << name << "\n" << read;
    EXPECT_EQ(read.find("WARN"), std::string::npos) << name << "\n" << read;  // no premature end
    const std::string decodedAlone =
        test::CommandOutput("cd " + directory_.string() + " && " + keys + "setsid " + MARBLETON_BINARY +
                            " --wav " + name + " 2>/dev/null | " + decoder);
    EXPECT_EQ(test::Trimmed(decodedAlone), "RYRY CQ TEST") << name;
  }
}

// Through a 30 Hz path at 8000 Hz the sound now and then goes beyond full scale: a 16-bit file
// clips those samples, counts them and says so at the end; a float file holds the same sound
// unclipped and says nothing. Apart from those, the two differ by no more than 16 bits round.
TEST_F(WavTest, FloatFileHoldsTheSoundThatSixteenBitsClip) {
  const std::string run = "cd " + directory_.string() + " && printf 'BFJRY\\r' | " + MARBLETON_BINARY +
                          " --rate 8000 --channel 0:30 --lead-in 60 --seed 1 --wav ";
  ASSERT_EQ(std::system((run + "sixteen.wav >/dev/null 2>sixteen.txt").c_str()), 1 << 8);
  ASSERT_EQ(std::system((run + "float.wav --format float >/dev/null 2>float.txt").c_str()), 1 << 8);
  const std::vector<float> sixteen = test::ReadWav(Path("sixteen.wav")),
                           floating = test::ReadWav(Path("float.wav"));
  ASSERT_EQ(sixteen.size(), floating.size());
  size_t beyond = 0;
  for (size_t i = 0; i < floating.size(); ++i) {
    if (std::abs(floating[i]) * 32768 >= 32767.5) {
      ++beyond;
      continue;
    }
    ASSERT_NEAR(sixteen[i], floating[i], 0.5 / 32768 + 1e-7) << "sample " << i;
  }
  ASSERT_GT(beyond, 0u);
  char told[300];
  std::snprintf(
      told, sizeof told,
      "marbleton: %zu of the %zu samples in sixteen.wav (%.2g) went beyond full scale and were clipped; "
      "--format float keeps them whole\n",
      beyond, sixteen.size(), static_cast<double>(beyond) / static_cast<double>(sixteen.size()));
  EXPECT_EQ(Read("sixteen.txt"), told);
  // A path of any length is said whole in it.
  const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e');
  fs::create_directories(directory_ / deep);
  ASSERT_EQ(std::system((run + deep + "/s.wav >/dev/null 2>deep.txt").c_str()), 1 << 8);
  EXPECT_EQ(Read("deep.txt"),
            std::string(told).replace(std::string(told).find("sixteen.wav"), 11, deep + "/s.wav"));
  // The float file keeps them, and says how far beyond full scale it goes.
  size_t past = 0;
  float largest = 0;
  for (const float sample : floating) {
    past += std::abs(sample) > 1;
    largest = std::max(largest, std::abs(sample));
  }
  std::snprintf(
      told, sizeof told,
      "marbleton: %zu of the %zu samples in float.wav (%.2g) go beyond full scale, the largest %.3g times it "
      "(%+.1f dBFS); a player or a conversion to 16 bits clips them\n",
      past, floating.size(), static_cast<double>(past) / static_cast<double>(floating.size()),
      static_cast<double>(largest), 20 * std::log10(static_cast<double>(largest)));
  EXPECT_EQ(Read("float.txt"), told);
}

// The sound to standard output while standard output is the terminal would write binary sound
// onto the screen: refused, as gzip refuses to, before the terminal is touched.
TEST_F(WavTest, SoundToATerminalIsRefused) {
  const std::string fresh = test::FreshModes();
  for (const char* rate : {"48000", "8000"}) {
    test::SessionOptions options;
    options.arguments = {"--wav", "-", "--rate", rate};
    test::PtySession session(MARBLETON_BINARY, directory_.string(), {}, options);
    const int status = session.WaitExit(10);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(session.Output(),
              "marbleton: --wav -: standard output is a terminal; send the sound to a file or a pipe\r\n"
              "Try 'marbleton --help' for more information.\r\n");
    EXPECT_EQ(test::DescribeModes(session.Modes()), fresh);
  }
}

// Two runs into one file at once would mix their sound: the second is refused before it writes,
// and the first's file is whole.
TEST_F(WavTest, SecondRunIntoTheSameFileIsRefused) {
  test::PtySession first(MARBLETON_BINARY, directory_.string(), {}, WavTo("one.wav"));
  ASSERT_TRUE(first.WaitFor(MENU_END));
  test::PtySession second(MARBLETON_BINARY, directory_.string(), {}, WavTo("one.wav"));
  const int status = second.WaitExit(10);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(second.Output(),
            "marbleton: cannot write " + Path("one.wav") + ": another run is writing it\r\n");
  EndsWhole(first, "one.wav");
}

// Every file a run writes is locked as the sound file is: while one run writes a.wav and its truth
// t.csv, a second run that names either for anything is refused in one line, status 2, before
// it touches a file, and the first run's files come out whole.
TEST_F(WavTest, SecondRunIntoAnyFileOfARunIsRefused) {
  test::SessionOptions firstOptions;
  firstOptions.arguments = {"--wav", Path("a.wav"), "--truth", Path("t.csv")};
  test::PtySession first(MARBLETON_BINARY, directory_.string(), {}, firstOptions);
  ASSERT_TRUE(first.WaitFor(MENU_END));
  const struct {
    std::vector<std::string> arguments;
    std::string locked;  // the first run's file that the second is refused for
  } cases[] = {
      {{"--wav", Path("b.wav"), "--truth", Path("a.wav")}, Path("a.wav")},
      {{"--wav", Path("t.csv")}, Path("t.csv")},
      {{"--wav", Path("c.wav"), "--truth", Path("t.csv")}, Path("t.csv")},
      {{"--wav", Path("a.wav"), "--truth", Path("d.csv")}, Path("a.wav")},
  };
  for (const auto& c : cases) {
    test::SessionOptions options;
    options.arguments = c.arguments;
    test::PtySession second(MARBLETON_BINARY, directory_.string(), {}, options);
    const int status = second.WaitExit(10);
    ASSERT_TRUE(WIFEXITED(status)) << c.arguments[1] << ": " << status;
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.arguments[1];
    EXPECT_EQ(second.Output(), "marbleton: cannot write " + c.locked + ": another run is writing it\r\n")
        << c.arguments[1];
  }
  // No file of the second runs is left, and the first's are untouched until it ends.
  for (const char* made : {"b.wav", "c.wav", "d.csv"}) EXPECT_FALSE(fs::exists(Path(made))) << made;
  EndsWhole(first, "a.wav");
  EXPECT_EQ(Read("t.csv").substr(0, Read("t.csv").find('\n')), sound::TruthFile::HEADER);
  EXPECT_EQ(test::ReadTruth(Path("t.csv")).back().kind, "silence");
}

// A file size limit stands for a full disk, for the sound and then for the truth: the run ends at
// the first failed write, with a status of its own (3), says once which file failed and how much
// sound it holds, and the truth holds whole rows, none past the sound the WAV holds. The summary
// names that sound.
TEST_F(WavTest, FullDiskEndsTheRunWithAStatusOfItsOwn) {
  struct Case {
    const char* name;
    int limitBlocks;     // ulimit -f, in blocks of 1024 bytes
    const char* truth;   // where the truth goes
    const char* failed;  // the file whose write failed
  } cases[] = {{"the sound fills the disk", 200, "full.csv", "full.wav"},
               {"the truth's disk is full", 1000, "/dev/full", "/dev/full"}};
  for (const Case& c : cases) {
    fs::remove(Path("full.wav"));
    fs::remove(Path("full.csv"));
    fs::remove(Path("full.json"));
    test::SessionOptions options;
    options.arguments = {"-c", "ulimit -f " + std::to_string(c.limitBlocks) + " && exec " + MARBLETON_BINARY +
                                   " --wav " + Path("full.wav") + " --truth " +
                                   (c.truth[0] == '/' ? c.truth : Path(c.truth)) + " --summary " +
                                   Path("full.json")};
    test::PtySession session("/bin/bash", directory_.string(), {}, options);
    // A truth that takes not even its header ends the run at the menu.
    if (c.truth[0] != '/') {
      ASSERT_TRUE(test::ChooseTransmission(session, 'B', 'D', 'J')) << c.name;
      ASSERT_TRUE(session.WaitFor(PROMPT)) << c.name;
      session.Type(
          "ryry the quick brown fox 0123456789 ryry the quick brown fox 0123456789 ryry the quick brown "
          "fox\r");
    }
    const int status = session.WaitExit(60);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << c.name << ": wait status " << status << "\n"
                                                               << session.Output();
    const std::string told = "marbleton: writing " + (c.failed[0] == '/' ? c.failed : Path(c.failed)) +
                             " failed (" +
                             (c.failed[0] == '/' ? "No space left on device" : "File too large") + ")";
    const size_t at = session.Output().find(told);
    EXPECT_NE(at, std::string::npos) << c.name << "\n" << session.Output();
    EXPECT_EQ(session.Output().find("marbleton:", at + 1), std::string::npos) << c.name << "\n"
                                                                              << session.Output();
    const size_t samples = test::ReadWav(Path("full.wav")).size();
    if (c.limitBlocks == 200) {
      // 200 blocks: the header, then the whole samples that fit after it.
      EXPECT_EQ(samples, (204'800u - test::WavDataOffset(Path("full.wav"))) / 2) << c.name;
      EXPECT_NE(session.Output().find(told + "; it holds the first 2.132 s of the sound"), std::string::npos)
          << c.name;
    }
    if (c.truth[0] == '/') continue;
    EXPECT_EQ(Read("full.csv").back(), '\n') << c.name;
    test::TruthShape shape;
    const std::vector<test::TruthRow> rows = test::ReadTruth(Path("full.csv"), nullptr, &shape);
    EXPECT_EQ(shape.notRows, 0u) << c.name;
    ASSERT_FALSE(rows.empty()) << c.name;
    EXPECT_LT(rows.back().sample, static_cast<double>(samples)) << c.name;
    EXPECT_NE(Read("full.json").find("\"samples\": " + std::to_string(samples)), std::string::npos)
        << c.name << "\n"
        << Read("full.json");
  }
}

// Every command line that is not the program's run: its status, the stream it writes and the
// first line there; and a terminal left as it was, with nothing written to it or to a file.
TEST_F(WavTest, CommandLinesAndTheirAnswers) {
  fs::create_directory(directory_ / "locked");
  fs::permissions(directory_ / "locked", fs::perms::owner_all);
  Write("long.txt", std::string(1025, 'R'));
  Write("nothing.txt", "#*%=\t");
  mkfifo(Path("fifo.json").c_str(), 0666);
  struct Row {
    std::vector<std::string> arguments;
    int status;
    bool onStandardOutput;
    std::string firstLine;
    bool hint = false;  // the line that points at --help follows, and nothing more
    bool unprivileged = false;
  };
  const std::string usage =
      "Usage: marbleton [--wav FILE [--truth FILE] [--summary FILE] | --device NAME] [--rate HZ]";
  const Row rows[] = {
      {{"--help"}, 0, true, usage},
      {{"-h"}, 0, true, usage},
      {{"--version"}, 0, true, std::string("marbleton ") + MARBLETON_VERSION},
      {{"--wav", Path("a.wav"), "--help"}, 0, true, usage},
      {{"--bogus"}, 2, false, "marbleton: unknown option --bogus", true},
      {{"--s", "5"}, 2, false, "marbleton: option --s is ambiguous: --summary or --snr or --seed", true},
      {{"extra"}, 2, false, "marbleton: unexpected argument extra", true},
      {{"--wav"}, 2, false, "marbleton: --wav needs a value", true},
      {{"--wav", Path("a.wav"), "--device", "x"},
       2,
       false,
       "marbleton: --wav and --device do not go together: the sound goes to a file or to a sound output",
       true},
      // A bad value, with the sound file named: the file is not made.
      {{"--wav", Path("a.wav"), "--rate", "7999"},
       2,
       false,
       "marbleton: --rate 7999: the sample rate is a whole number of Hz from 8000 to 192000",
       true},
      {{"--wav", Path("a.wav"), "--snr=61"},
       2,
       false,
       "marbleton: --snr 61: the signal-to-noise ratio is a number of dB from -20 to 60",
       true},
      {{"--wav", Path("a.wav"), "--snr", "5", "--seed", "-1"},
       2,
       false,
       "marbleton: --seed -1: the seed is a whole number from 0 to 18446744073709551615",
       true},
      {{"--wav", Path("a.wav"), "--timer-clock", "abc"},
       2,
       false,
       "marbleton: --timer-clock abc: the timer's clock is pc or a whole number of Hz from 100000 to "
       "10000000",
       true},
      {{"--wav", Path("a.wav"), "--channel", "0:100"},
       2,
       false,
       "marbleton: --channel 0:100: the channel is a name that --channel help lists (good, moderate, poor, "
       "flutter, flat, "
       "mid-moderate...) or "
       "paths DELAY_MS:SPREAD_HZ[:SHIFT_HZ[:GAIN_DB[:K_DB]]] apart by commas, up to 4, each delay 0 to 10 "
       "ms, spread 0 (static) or 0.01 to 30 Hz, shift -100 to 100 Hz, gain -40 to 0 dB and, with a spread, a "
       "steady part K_DB -30 to 40 dB above the scattered (Rician)",
       true},
      {{"--wav", Path("a.wav"), "--offset", "-1000", "--channel", "good"},
       2,
       false,
       "marbleton: --offset -1000: at this rate and timer clock the receiver's offset is a number of Hz from "
       "-290 to 1000, "
       "which keeps every tone (590 to 1560 Hz) within 300 to 20000 Hz",
       true},
      {{"--wav", Path("a.wav"), "--drift", "101"},
       2,
       false,
       "marbleton: --drift 101: the drift is a number of Hz a minute from -100 to 100",
       true},
      {{"--wav", Path("a.wav"), "--rx-filter", "300:400"},
       2,
       false,
       "marbleton: --rx-filter 300:400: the receiver's passband is ssb (300:2700) or LO:HI in Hz, LO from 0 "
       "and HI at least 200 "
       "above it, at this rate to 23950; either with :TILT_DB, -20 to 20 dB",
       true},
      {{"--wav", Path("a.wav"), "--rate", "8000", "--rx-filter", "300:3990"},
       2,
       false,
       "marbleton: --rx-filter 300:3990: the receiver's passband is ssb (300:2700) or LO:HI in Hz, LO from 0 "
       "and HI at least 200 "
       "above it, at this rate to 3950; either with :TILT_DB, -20 to 20 dB",
       true},
      {{"--wav", Path("a.wav"), "--qrn", "200:20"},
       2,
       false,
       "marbleton: --qrn 200:20: static crashes are RATE:DB, RATE 0.01 to 100 a second, DB -20 to 60 above "
       "the signal",
       true},
      {{"--wav", Path("a.wav"), "--carrier", "1:0", "--carrier", "2:0", "--carrier", "3:0", "--carrier",
        "4:0", "--carrier", "5:0"},
       2,
       false,
       "marbleton: --carrier 5:0: a carrier is HZ:DB, HZ within the band and DB -40 to 40 against the "
       "signal, up to 4 of them",
       true},
      {{"--wav", Path("a.wav"), "--rate", "8000", "--carrier", "3400:0"},
       2,
       false,
       "marbleton: --carrier 3400:0: at this rate a carrier's frequency goes to 3333.33 Hz",
       true},
      {{"--wav", Path("a.wav"), "--truth", Path("a.wav")},
       2,
       false,
       "marbleton: --truth " + Path("a.wav") + " is the sound file; the truth must go to a file of its own",
       true},
      // Neighbours: their form and number, their tones in the band, their text.
      {{"--wav", Path("a.wav"), "--qrm", "250"},
       2,
       false,
       "marbleton: --qrm 250: a neighbour is OFFSET_HZ:DB, its offset from our tones within the band and DB "
       "-40 to 20 "
       "against the signal, up to 4 of them",
       true},
      {{"--wav", Path("a.wav"), "--qrm", "250:21"},
       2,
       false,
       "marbleton: --qrm 250:21: a neighbour is OFFSET_HZ:DB, its offset from our tones within the band and "
       "DB -40 to 20 "
       "against the signal, up to 4 of them",
       true},
      {{"--wav", Path("a.wav"), "--qrm", "1:0", "--qrm", "2:0", "--qrm", "3:0", "--qrm", "4:0", "--qrm",
        "5:0"},
       2,
       false,
       "marbleton: --qrm 5:0: a neighbour is OFFSET_HZ:DB, its offset from our tones within the band and DB "
       "-40 to 20 "
       "against the signal, up to 4 of them",
       true},
      {{"--wav", Path("a.wav"), "--rate", "8000", "--offset", "100", "--qrm", "1800:0"},
       2,
       false,
       "marbleton: --qrm 1800:0: at this rate, timer clock and offset a neighbour's offset is a number of Hz "
       "from -450 to "
       "1732, which keeps its tones (750 to 1601 Hz) within 300 to 3333 Hz",
       true},
      {{"--wav", Path("a.wav"), "--qrm-text", Path("text.txt")},
       2,
       false,
       "marbleton: --qrm-text needs --qrm: it is the text that the neighbours key",
       true},
      {{"--wav", Path("a.wav"), "--qrm", "250:0", "--qrm-text", Path("missing.txt")},
       2,
       false,
       "marbleton: --qrm-text " + Path("missing.txt") + ": cannot read it: No such file or directory",
       true},
      {{"--wav", Path("a.wav"), "--qrm", "250:0", "--qrm-text", Path("long.txt")},
       2,
       false,
       "marbleton: --qrm-text " + Path("long.txt") + ": the neighbours' text is up to 1024 bytes",
       true},
      {{"--wav", Path("a.wav"), "--qrm", "250:0", "--qrm-text", Path("nothing.txt")},
       2,
       false,
       "marbleton: --qrm-text " + Path("nothing.txt") +
           ": the text keys nothing: none of its characters is one the keyer sends"},
      {{"--wav", Path("a.wav"), "--truth", "-"},
       2,
       false,
       "marbleton: --truth -: the truth goes to a file, not to standard output",
       true},
      {{"--truth", Path("t.csv")},
       2,
       false,
       "marbleton: --truth needs --wav: it says where each element lies in the sound file",
       true},
      {{"--wav", Path("a.wav"), "--truth", "testryry.dat"},
       2,
       false,
       "marbleton: --truth testryry.dat is the test file testryry.dat; the truth must go to another file",
       true},
      {{"--summary", Path("s.json")},
       2,
       false,
       "marbleton: --summary needs --wav: it says what the sound file holds and how it was made",
       true},
      {{"--wav", Path("a.wav"), "--summary", "-"},
       2,
       false,
       "marbleton: --summary -: the summary goes to a file, not to standard output",
       true},
      {{"--wav", Path("a.wav"), "--truth", Path("t.csv"), "--summary", Path("t.csv")},
       2,
       false,
       "marbleton: --summary " + Path("t.csv") +
           " is another file of the run; the summary must go to a file of its own",
       true},
      // A summary that could not be written at the end is said before the run: no file is made.
      {{"--wav", Path("a.wav"), "--summary", Path("missing/s.json")},
       2,
       false,
       "marbleton: cannot write " + Path("missing/s.json") + ": No such file or directory"},
      {{"--wav", Path("a.wav"), "--summary", directory_.string()},
       2,
       false,
       "marbleton: cannot write " + directory_.string() + ": Is a directory"},
      // A summary is renamed over its place at the end: a device or a FIFO there is refused, never
      // replaced by a file.
      {{"--wav", Path("a.wav"), "--summary", "/dev/null"},
       2,
       false,
       "marbleton: cannot write /dev/null: it is not a regular file"},
      {{"--wav", Path("a.wav"), "--summary", Path("fifo.json")},
       2,
       false,
       "marbleton: cannot write " + Path("fifo.json") + ": it is not a regular file"},
      // A truth that cannot be written: neither file is made.
      {{"--wav", Path("a.wav"), "--truth", Path("missing/t.csv")},
       2,
       false,
       "marbleton: cannot write " + Path("missing/t.csv") + ": No such file or directory"},
      // A sound file that cannot be written: the truth's file is not left behind.
      {{"--wav", Path("missing/a.wav"), "--truth", Path("a.wav.csv")},
       2,
       false,
       "marbleton: cannot write " + Path("missing/a.wav") + ": No such file or directory"},
      {{"--wav", Path("missing/a.wav")},
       2,
       false,
       "marbleton: cannot write " + Path("missing/a.wav") + ": No such file or directory"},
      {{"--wav", directory_.string()},
       2,
       false,
       "marbleton: cannot write " + directory_.string() + ": Is a directory"},
      {{"--wav", Path("locked/a.wav")},
       2,
       false,
       "marbleton: cannot write " + Path("locked/a.wav") + ": Permission denied",
       false,
       true},
      // SDL's dummy output, which the sessions use, names one output.
      {{"--device", "USB Audio"},
       2,
       false,
       "marbleton: there is no sound output \"USB Audio\"; the outputs are \"System audio output device\""},
      // A name from outside is shown escaped: it cannot retitle or clear the terminal.
      {{"--device", "\x1b]0;owned\a\x1b[2J"},
       2,
       false,
       "marbleton: there is no sound output \"\\x1B]0;owned\\x07\\x1B[2J\"; the outputs are \"System audio "
       "output device\""},
      {{"--list-devices"}, 0, true, "System audio output device"},
      {{"--channel", "help"},
       0,
       true,
       "good            0 ms 0.1 Hz, 0.5 ms 0.1 Hz   CCIR 520's good conditions"},
  };
  const std::string fresh = test::FreshModes();
  for (const Row& row : rows) {
    test::SessionOptions options;
    options.arguments = row.arguments;
    options.outputFile = Path("stdout.txt");
    options.unprivileged = row.unprivileged;
    test::PtySession session(MARBLETON_BINARY, directory_.string(), {}, options);
    const int status = session.WaitExit(10);
    const std::string where = ::testing::PrintToString(row.arguments);
    EXPECT_EQ(test::DescribeModes(session.Modes()), fresh) << where;
    ASSERT_TRUE(WIFEXITED(status)) << where;
    EXPECT_EQ(WEXITSTATUS(status), row.status) << where;
    std::ifstream written(Path("stdout.txt"));
    const std::string standardOutput((std::istreambuf_iterator<char>(written)),
                                     std::istreambuf_iterator<char>());
    const std::string& shown = row.onStandardOutput ? standardOutput : session.Output();
    const std::string other = row.onStandardOutput ? session.Output() : standardOutput;
    EXPECT_EQ(shown.substr(0, shown.find_first_of("\r\n")), row.firstLine) << where;
    EXPECT_EQ(shown.find(usage) != std::string::npos, row.status == 0 && row.firstLine == usage) << where;
    if (row.hint) {
      EXPECT_EQ(shown.substr(shown.find('\n') + 1), "Try 'marbleton --help' for more information.\r\n")
          << where;
    }
    EXPECT_EQ(other, "") << where;
    EXPECT_EQ(shown.find("\x1b["), std::string::npos)
        << where;  // no colour, no clearing: the terminal untouched
    EXPECT_FALSE(fs::exists(Path("a.wav"))) << where;
    EXPECT_FALSE(fs::exists(Path("a.wav.csv"))) << where;
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo(Path("fifo.json")));
}

}  // namespace
