// The test bench's channel on files the program writes: the truth beside the sound, checked
// against the sound's own zero crossings; a sample clock off its rate; a receiver tuned off;
// a fading path's envelope, Doppler spread and mean power; the ideal detector against theory in
// white noise and through a Rayleigh-faded path; and the lead-in that lets a decoder lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "sound/channel/hf_channel.h"
#include "sound/channel/level_plan.h"
#include "sound/channel/noise.h"
#include "sound/file/truth_file.h"
#include "tests/support/edges.h"
#include "tests/support/ideal_detector.h"
#include "tests/support/ita2.h"
#include "tests/support/recording.h"
#include "tests/support/scratch.h"

namespace {

// Where the middle of the first step lies: the steps' fixed delay.
constexpr double STEP_DELAY = 23.5;
constexpr double TIMER_CLOCK_HZ = 1331000;

class ChannelTest : public test::ScratchTest {
 protected:
  ChannelTest() : ScratchTest("channel-e2e") {}
  void SetUp() override { Write("marbleton.cfg", "1000"); }

  // The program on `keys` from a pipe, writing NAME.wav and NAME.csv with `options`.
  void Run(const std::string& name, const std::string& keys, const std::string& options) {
    const std::string command = "cd " + directory_.string() + " && printf '" + keys + "' | " +
                                MARBLETON_BINARY + " --wav " + name + ".wav --truth " + name + ".csv " +
                                options + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 1 << 8) << options;
  }
};

// How far each zero crossing between a row and the next lies from the row's first sample plus a
// whole number of the row's half-periods (its tone's, `scale` times longer), the largest; and how
// many crossings of keyed elements were looked at.
struct Alignment {
  double largest = 0;
  size_t crossings = 0;
};
Alignment AlignCrossings(const std::vector<float>& samples, int rate, const std::vector<test::TruthRow>& rows,
                         double scale = 1) {
  Alignment alignment;
  const std::vector<double> crossings = test::ZeroCrossings(samples);
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i].kind == "silence") continue;
    const double half = rate / (2 * rows[i].toneHz) * scale;
    const auto from = std::upper_bound(crossings.begin(), crossings.end(), rows[i].sample + 0.5);
    const auto to = std::lower_bound(crossings.begin(), crossings.end(), rows[i + 1].sample - 0.5);
    for (auto c = from; c < to; ++c) {
      const double halves = (*c - rows[i].sample) / half;
      alignment.largest = std::max(alignment.largest, std::abs(halves - std::round(halves)) * half);
      alignment.crossings += rows[i].kind != "tone";
    }
  }
  return alignment;
}

// The combination a frame's rows key: a code element on the stop element's tone is mark.
unsigned FrameCombination(const std::vector<test::TruthRow>& rows, size_t start) {
  unsigned combination = 0;
  for (size_t e = 1; e <= 5; ++e)
    combination = combination << 1 | (rows[start + e].toneHz == rows[start + 6].toneHz);
  return combination;
}

struct LineSetting {
  const char* keys;  // shift and speed
  int rate;
};

class TruthOfALine : public ChannelTest, public ::testing::WithParamInterface<LineSetting> {};

// A typed line with figures and the shifts they need, at a setting: the truth names every frame
// the keyer keys, in order, with the byte and character each belongs to and its code read off its
// tones; and every zero crossing of the sound lies on the half-cycles of the tone that the truth
// says sounds there, counted from the row's first sample (within a sample's fifth).
TEST_P(TruthOfALine, NamesEveryFrameAndLiesWhereTheSoundChangesTone) {
  const LineSetting setting = GetParam();
  Run("line", std::string("B") + setting.keys + "RYRY CQ 73 DE K1ABC\\r",
      "--rate " + std::to_string(setting.rate));
  std::string header;
  const std::vector<test::TruthRow> rows = test::ReadTruth(Path("line.csv"), &header);
  EXPECT_EQ(header, sound::TruthFile::HEADER);
  ASSERT_GT(rows.size(), 2u);
  EXPECT_EQ(rows.front().kind, "tone");  // the idle tone from the first sample
  EXPECT_DOUBLE_EQ(rows.front().sample, STEP_DELAY);
  EXPECT_DOUBLE_EQ(rows.front().toneHz, 1331);
  EXPECT_EQ(rows.back().kind, "silence");

  // The frames as the keyer must key them: figures before a digit, letters before a letter after
  // them, a space in either case.
  const struct {
    const char* character;
    const char* frame;
    int byte;
    const char* letters;  // the letters case of the combination keyed
  } expected[] = {
      {"R", "character", 'R', "R"},         {"Y", "character", 'Y', "Y"},
      {"R", "character", 'R', "R"},         {"Y", "character", 'Y', "Y"},
      {"SPACE", "character", ' ', "SPACE"}, {"C", "character", 'C', "C"},
      {"Q", "character", 'Q', "Q"},         {"SPACE", "character", ' ', "SPACE"},
      {"FIGS", "shift", '7', "FIGS"},       {"7", "character", '7', "U"},
      {"3", "character", '3', "E"},         {"SPACE", "character", ' ', "SPACE"},
      {"LTRS", "shift", 'D', "LTRS"},       {"D", "character", 'D', "D"},
      {"E", "character", 'E', "E"},         {"SPACE", "character", ' ', "SPACE"},
      {"K", "character", 'K', "K"},         {"FIGS", "shift", '1', "FIGS"},
      {"1", "character", '1', "Q"},         {"LTRS", "shift", 'A', "LTRS"},
      {"A", "character", 'A', "A"},         {"B", "character", 'B', "B"},
      {"C", "character", 'C', "C"},
  };
  std::vector<size_t> starts;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].kind == "start") starts.push_back(i);
  }
  ASSERT_EQ(starts.size(), std::size(expected));
  for (size_t f = 0; f < starts.size(); ++f) {
    const size_t s = starts[f];
    ASSERT_LT(s + 6, rows.size());
    for (int e = 0; e < 7; ++e) {
      const test::TruthRow& row = rows[s + static_cast<size_t>(e)];
      EXPECT_EQ(row.kind, e == 0 ? "start" : e == 6 ? "stop" : "code") << f << ", " << e;
      EXPECT_EQ(row.element, e) << f;
      EXPECT_EQ(row.character, expected[f].character) << f;
      EXPECT_EQ(row.frame, expected[f].frame) << f;
      EXPECT_EQ(row.byte, expected[f].byte) << f;
    }
    const test::Ita2Row* ita2 = test::Ita2ByLetters(expected[f].letters);
    ASSERT_NE(ita2, nullptr);
    EXPECT_EQ(FrameCombination(rows, s), test::Ita2Combination(*ita2)) << f << ": " << expected[f].character;
    EXPECT_GT(rows[s].toneHz, rows[s + 6].toneHz);  // the start element on the space, above the mark
  }
  const Alignment alignment = AlignCrossings(test::ReadWav(Path("line.wav")), setting.rate, rows);
  EXPECT_GT(alignment.crossings, 1000u);
  EXPECT_LT(alignment.largest, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Settings, TruthOfALine,
                         ::testing::Values(LineSetting{"DJ", 48000}, LineSetting{"FN", 48000},
                                           LineSetting{"EK", 12000}),
                         [](const ::testing::TestParamInfo<LineSetting>& info) {
                           return std::string(info.param.keys) + "_" + std::to_string(info.param.rate);
                         });

// A sample clock 1000 ppm fast or slow: the file holds as many more or fewer samples, every row
// of the truth lies that much later or earlier, its tone is the keyer's as the file holds it
// (that much lower or higher at the header's rate) with the keyer's beside it, and the sound keeps
// to the rows' tones, every zero crossing on their half-cycles (a 2 s lead-in would be 96 samples
// off on the keyer's).
TEST_F(ChannelTest, SampleClockOffTakesTonesAndElementsThatFarOff) {
  const std::string keys = "BDJRYRY CQ\\r";
  Run("plain", keys, "--lead-in 2");
  const std::vector<test::TruthRow> plain = test::ReadTruth(Path("plain.csv"));
  const size_t plainSamples = test::ReadWav(Path("plain.wav")).size();
  for (double ppm : {1000.0, -1000.0, 37.5}) {
    const std::string name = "ppm" + std::to_string(static_cast<int>(ppm));
    char option[64];
    std::snprintf(option, sizeof option, "--lead-in 2 --clock-ppm %g", ppm);
    Run(name, keys, option);
    const double scale = 1 + ppm * 1e-6;
    const std::vector<test::TruthRow> rows = test::ReadTruth(Path(name + ".csv"));
    ASSERT_EQ(rows.size(), plain.size()) << ppm;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_NEAR(rows[i].sample - STEP_DELAY, (plain[i].sample - STEP_DELAY) * scale, 2e-3)
          << ppm << ", row " << i;
      EXPECT_EQ(rows[i].keyedHz, plain[i].keyedHz) << ppm << ", row " << i;
      EXPECT_NEAR(rows[i].toneHz, plain[i].toneHz / scale, 1e-4) << ppm << ", row " << i;
    }
    const std::vector<float> samples = test::ReadWav(Path(name + ".wav"));
    EXPECT_NEAR(static_cast<double>(samples.size()), static_cast<double>(plainSamples) * scale, 2) << ppm;
    EXPECT_LT(AlignCrossings(samples, 48000, rows).largest, 0.2) << ppm;
    if (std::abs(ppm) >= 1000) {
      std::vector<test::TruthRow> keyed = rows;
      for (test::TruthRow& row : keyed) row.toneHz = row.keyedHz;
      EXPECT_GT(AlignCrossings(samples, 48000, keyed).largest, 0.2) << ppm;  // the keyer's tones do not fit
    }
  }
}

// The frequency of the sound between two samples, by how far its phase turns at `guessHz` from
// the first half to the second.
double MeasuredHz(const std::vector<float>& samples, int rate, double from, double to, double guessHz) {
  const auto begin = static_cast<size_t>(std::ceil(from)), end = static_cast<size_t>(std::floor(to));
  const size_t middle = (begin + end) / 2;
  const auto sum = [&](size_t a, size_t b) {
    std::complex<double> total = 0;
    for (size_t n = a; n < b; ++n)
      total += double{samples[n]} * std::polar(1.0, -2 * M_PI * guessHz * static_cast<double>(n) / rate);
    return total;
  };
  const double turned = std::arg(sum(middle, end) * std::conj(sum(begin, middle)));
  return guessHz + turned / (2 * M_PI * static_cast<double>(middle - begin) / rate);
}

// A receiver tuned off by HZ: the mark of the lead-in and every space element measure HZ higher,
// the shift as it was; the truth's rows still lie where the sound comes out of the channel.
TEST_F(ChannelTest, OffsetMovesTheWholeSoundTheShiftUnchanged) {
  const double mark = TIMER_CLOCK_HZ / 1000, space = TIMER_CLOCK_HZ / 887;
  for (double offset : {100.0, -250.5, 1000.0, -290.0}) {
    char option[64];
    std::snprintf(option, sizeof option, "--lead-in 1 --offset %g", offset);
    Run("offset", "BDJRYRY RYRY\\r", option);
    const std::vector<test::TruthRow> rows = test::ReadTruth(Path("offset.csv"));
    const std::vector<float> samples = test::ReadWav(Path("offset.wav"));
    size_t firstStart = 0;
    while (firstStart < rows.size() && rows[firstStart].kind != "start") ++firstStart;
    ASSERT_LT(firstStart, rows.size());
    // Each row's tone is where the offset puts it, the keyer's beside it.
    for (const test::TruthRow& row : rows) {
      if (row.kind != "silence") {
        EXPECT_NEAR(row.toneHz, row.keyedHz + offset, 1e-3) << offset << " at " << row.sample;
      }
    }
    EXPECT_NEAR(rows[firstStart - 1].toneHz, mark + offset, 1e-3) << offset;
    // The lead-in: the last second before the first start element.
    const double leadInEnd = rows[firstStart].sample;
    const double markHz = MeasuredHz(samples, 48000, leadInEnd - 44000, leadInEnd - 2000, mark + offset);
    EXPECT_NEAR(markHz, mark + offset, 0.01) << offset;
    double spaceSum = 0;
    int spaces = 0;
    for (size_t i = firstStart; i + 1 < rows.size(); ++i) {
      if ((rows[i].kind != "start" && rows[i].kind != "code") || std::abs(rows[i].keyedHz - space) > 0.01)
        continue;
      const double length = rows[i + 1].sample - rows[i].sample;
      spaceSum += MeasuredHz(samples, 48000, rows[i].sample + 0.1 * length, rows[i + 1].sample - 0.1 * length,
                             space + offset);
      ++spaces;
    }
    ASSERT_GT(spaces, 20) << offset;
    EXPECT_NEAR(spaceSum / spaces - markHz, space - mark, 0.5) << offset;
  }
}

// The complex envelope of a steady tone at `hz` from sample `from` to `to`: the sound turned
// down to 0 Hz, through a Hann window of `window` samples, every `step` samples.
std::vector<std::complex<double>> Envelope(const std::vector<float>& samples, int rate, double hz,
                                           size_t from, size_t to, size_t window, size_t step) {
  std::vector<double> hann(window);
  double weights = 0;
  for (size_t k = 0; k < window; ++k) {
    weights += hann[k] =
        0.5 - 0.5 * std::cos(2 * M_PI * (static_cast<double>(k) + 0.5) / static_cast<double>(window));
  }
  std::vector<std::complex<double>> envelope;
  for (size_t n = from; n + window <= to; n += step) {
    std::complex<double> sum = 0;
    for (size_t k = 0; k < window; ++k) {
      sum += hann[k] * double{samples[n + k]} *
             std::polar(1.0, -2 * M_PI * hz * static_cast<double>(n + k) / rate);
    }
    envelope.push_back(sum / weights);
  }
  return envelope;
}

// A steady tone through one path of 30 Hz spread, a minute of it: its envelope is Rayleigh (the
// empirical distribution within 0.04 of Rayleigh's of the same mean power, everywhere), its
// Doppler spectrum Gaussian and 30 Hz wide (2 sigma from the mean square of the envelope's rate of
// change, within 10%; its correlation 5, 10 and 20 ms on a Gaussian's within 0.05), and its mean
// power that of the tone unfaded within 0.2 dB.
TEST_F(ChannelTest, OnePathFadesWithARayleighEnvelopeItsSpreadAndItsPower) {
  constexpr int RATE = 8000;
  constexpr double SPREAD = 30;
  Run("fading", "BDJE\\r", "--rate 8000 --lead-in 60 --channel 0:30 --seed 4");
  const std::vector<test::TruthRow> rows = test::ReadTruth(Path("fading.csv"));
  const std::vector<float> samples = test::ReadWav(Path("fading.wav"));
  size_t firstStart = 0;
  while (firstStart < rows.size() && rows[firstStart].kind != "start") ++firstStart;
  ASSERT_LT(firstStart, rows.size());
  const auto to = static_cast<size_t>(rows[firstStart].sample) - 200;
  const size_t from = to - 59 * RATE;
  const double mark = TIMER_CLOCK_HZ / 1000;
  // A millisecond apart, each over 8 ms: the spread passes, the tone's image at twice its
  // frequency does not.
  const std::vector<std::complex<double>> envelope = Envelope(samples, RATE, mark, from, to, 64, 8);
  double power = 0, change = 0;
  for (const auto& z : envelope) power += std::norm(z);
  power /= static_cast<double>(envelope.size());
  for (size_t m = 1; m + 1 < envelope.size(); ++m)
    change += std::norm((envelope[m + 1] - envelope[m - 1]) / 2e-3);
  change /= static_cast<double>(envelope.size() - 2);
  const double sigmaHz = std::sqrt(change / power) / (2 * M_PI);
  EXPECT_NEAR(2 * sigmaHz, SPREAD, 0.1 * SPREAD);
  // The spectrum's shape: a Gaussian spectrum's envelope correlates with itself a lag t later by
  // exp(-2 pi^2 sigma^2 t^2).
  for (size_t lag : {size_t{5}, size_t{10}, size_t{20}}) {
    std::complex<double> correlation = 0;
    for (size_t m = 0; m + lag < envelope.size(); ++m)
      correlation += envelope[m + lag] * std::conj(envelope[m]);
    const double measured = std::abs(correlation) / static_cast<double>(envelope.size() - lag) / power;
    const double t = static_cast<double>(lag) * 1e-3, sigma = SPREAD / 2;
    EXPECT_NEAR(measured, std::exp(-2 * M_PI * M_PI * sigma * sigma * t * t), 0.05) << lag << " ms";
  }

  // The unfaded tone: the levels the program chose for a fading channel, the mark's fundamental
  // as the steps pass it, half of it in the envelope at the mark.
  const double amplitude =
      sound::LevelsForSnr(INFINITY, RATE, TIMER_CLOCK_HZ / 887, 0.3, sound::HfChannel::PEAK_GAIN).amplitude;
  const double unfaded = std::pow(amplitude * sound::BandLimitedHarmonics(mark, RATE).front() / 2, 2);
  EXPECT_NEAR(10 * std::log10(power / unfaded), 0, 0.2);

  // Every tenth envelope sample, 10 ms apart, against Rayleigh's distribution of that power.
  std::vector<double> magnitudes;
  for (size_t m = 0; m < envelope.size(); m += 10) magnitudes.push_back(std::abs(envelope[m]));
  std::sort(magnitudes.begin(), magnitudes.end());
  double distance = 0;
  for (size_t i = 0; i < magnitudes.size(); ++i) {
    const double rayleigh = 1 - std::exp(-magnitudes[i] * magnitudes[i] / power);
    const double below = static_cast<double>(i) / static_cast<double>(magnitudes.size());
    const double atOrBelow = static_cast<double>(i + 1) / static_cast<double>(magnitudes.size());
    distance = std::max({distance, std::abs(rayleigh - below), std::abs(rayleigh - atOrBelow)});
  }
  EXPECT_LT(distance, 0.04) << magnitudes.size() << " envelope samples";
  std::cout << "one path of 30 Hz: 2 sigma " << 2 * sigmaHz << " Hz, mean power "
            << 10 * std::log10(power / unfaded) << " dB from the unfaded, Rayleigh distance " << distance
            << " over " << magnitudes.size() << " samples\n";
}

// The ideal detector on about 57,000 elements in white noise at -10 dB: its bit error rate is
// noncoherent FSK's at the label's Eb/N0 within 0.25 dB, at each rate, since the ratio is stated
// on the space tone's fundamental; and through the flat channel at -4 dB (over 200,000 elements,
// 6000 s of fading), Rayleigh's within 0.5 dB.
class LabelAtARate : public ChannelTest, public ::testing::WithParamInterface<int> {};

std::string TestFile(int lines) {
  std::string content;
  for (int i = 0; i < lines; ++i)
    content += "RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\r\n";
  return content;
}

TEST_P(LabelAtARate, IdealDetectorMeetsTheoryAtTheLabel) {
  const int rate = GetParam();
  Write("testryry.dat", TestFile(150));
  Run("awgn", "ADJ", "--rate " + std::to_string(rate) + " --snr -10 --seed 11");
  int fileRate = 0;
  const std::vector<float> samples = test::ReadWav(Path("awgn.wav"), &fileRate);
  ASSERT_EQ(fileRate, rate);
  const test::Detection found =
      test::DetectElements(samples, rate, test::ReadTruth(Path("awgn.csv")), 0.022 * rate);
  EXPECT_GT(found.bits, 50'000u);
  const double labelDb = -10 + 10 * std::log10(2500 * 0.022);
  EXPECT_NEAR(test::AwgnEbN0Db(found.Rate()), labelDb, 0.25) << found.errors << " errors in " << found.bits;
  std::cout << rate << " Hz: " << found.errors << " errors in " << found.bits << ", the rate's Eb/N0 "
            << test::AwgnEbN0Db(found.Rate()) - labelDb << " dB from the label's\n";
}

INSTANTIATE_TEST_SUITE_P(Rates, LabelAtARate, ::testing::Values(8000, 12000, 48000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param);
                         });

TEST_F(ChannelTest, IdealDetectorThroughTheFlatChannelMeetsRayleighsCurve) {
  Write("testryry.dat", TestFile(600));
  Run("flat", "ADJ", "--rate 8000 --channel flat --snr -4 --seed 1");
  const test::Detection found = test::DetectElements(test::ReadWav(Path("flat.wav")), 8000,
                                                     test::ReadTruth(Path("flat.csv")), 0.022 * 8000);
  EXPECT_GT(found.bits, 200'000u);
  const double labelDb = -4 + 10 * std::log10(2500 * 0.022);
  EXPECT_NEAR(test::RayleighEbN0Db(found.Rate()), labelDb, 0.5)
      << found.errors << " errors in " << found.bits;
  std::cout << "flat: " << found.errors << " errors in " << found.bits << ", the rate's Eb/N0 "
            << test::RayleighEbN0Db(found.Rate()) - labelDb << " dB from the label's on Rayleigh's curve\n";
}

// The same keys, options and seed give the same sound and truth on every run, with every
// impairment too; another seed, other fading and noise, the truth the same.
TEST_F(ChannelTest, SameSeedSameFilesAnotherSeedOtherFading) {
  const std::string options = "--channel poor --offset 20 --snr 10 --lead-in 0.5 --seed ";
  Run("a", "BDJRYRY CQ\\r", options + "3");
  Run("b", "BDJRYRY CQ\\r", options + "3");
  Run("c", "BDJRYRY CQ\\r", options + "4");
  EXPECT_EQ(Read("a.wav"), Read("b.wav"));
  EXPECT_EQ(Read("a.csv"), Read("b.csv"));
  EXPECT_NE(Read("a.wav"), Read("c.wav"));
  EXPECT_EQ(Read("a.csv"), Read("c.csv"));
  // Every impairment at once, neighbours and all.
  const std::string all =
      options + "3 --drift 5 --qrn 1:10 --carrier 1900:-20 --qrm 300:-3 --qrm -200:-10 --rx-filter ssb";
  Run("d", "BDJRYRY CQ\\r", all);
  Run("e", "BDJRYRY CQ\\r", all);
  EXPECT_EQ(Read("d.wav"), Read("e.wav"));
  EXPECT_EQ(Read("d.csv"), Read("e.csv"));
  EXPECT_NE(Read("a.wav"), Read("d.wav"));
}

// At 425 and 850 Hz the idle tone is no mark; with a second of lead-in minimodem decodes the line
// from its first character.
TEST_F(ChannelTest, LeadInLetsADecoderLockFromTheFirstCharacter) {
  const struct {
    const char* keys;
    int markHz;
  } settings[] = {{"BEJ", 1075}, {"BFJ", 650}, {"BDJ", 1331}};
  for (const auto& setting : settings) {
    Run("lead", std::string(setting.keys) + "CQ CQ DE TEST\\r", "--lead-in 1");
    const test::Decoded decoded = test::MinimodemDecode(Path("lead.wav"), setting.markHz, 1000.0 / 22);
    EXPECT_EQ(decoded.text, "CQ CQ DE TEST") << setting.keys << "\n" << decoded.status;
    const std::vector<test::TruthRow> rows = test::ReadTruth(Path("lead.csv"));
    size_t firstStart = 0;
    while (firstStart < rows.size() && rows[firstStart].kind != "start") ++firstStart;
    ASSERT_LT(firstStart, rows.size());
    // The mark alone for the second before the first start element.
    const test::TruthRow& leadIn = rows[firstStart - 1];
    EXPECT_EQ(leadIn.kind, "tone") << setting.keys;
    EXPECT_NEAR(leadIn.toneHz, TIMER_CLOCK_HZ / (TIMER_CLOCK_HZ / setting.markHz), 1) << setting.keys;
    EXPECT_NEAR(rows[firstStart].sample - leadIn.sample, 48000, 20) << setting.keys;
  }
}

}  // namespace

namespace {

// Keys from a pipe taken --key-gap apart: each fixed tone sounds that long, from the second of the
// idle tone on, and the keys of a typed line are one line still.
TEST_F(ChannelTest, KeyGapSoundsEachScriptedToneThatLong) {
  Run("gap", "Z29Q", "--key-gap 2.5");
  const std::vector<test::TruthRow> rows = test::ReadTruth(Path("gap.csv"));
  ASSERT_EQ(rows.size(), 4u);
  const double space = TIMER_CLOCK_HZ / 887, high = TIMER_CLOCK_HZ / 1183;
  const struct {
    double seconds, toneHz;
    const char* kind;
  } expected[] = {{0, 1331, "tone"}, {3.5, space, "tone"}, {6, high, "tone"}, {8.5, 0, "silence"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].kind, expected[i].kind) << i;
    EXPECT_NEAR(rows[i].toneHz, expected[i].toneHz, 0.01) << i;
    // A divisor loaded while the channel runs is taken at the end of the half-cycle under way.
    EXPECT_NEAR(rows[i].sample, STEP_DELAY + expected[i].seconds * 48000, 48000 / 1331.0) << i;
  }
  Run("line", "BDJRYRY CQ\\rQ", "--key-gap 2");
  const std::vector<test::TruthRow> line = test::ReadTruth(Path("line.csv"));
  size_t firstStart = 0;
  while (firstStart < line.size() && line[firstStart].kind != "start") ++firstStart;
  ASSERT_LT(firstStart, line.size());
  // B, D and J each after a gap, the line after another: keyed from 1 + 3 x 2 s on, at once.
  EXPECT_NEAR(line[firstStart].sample, STEP_DELAY + 7 * 48000, 0.2 * 48000);
  EXPECT_EQ(
      std::count_if(line.begin(), line.end(), [](const test::TruthRow& row) { return row.kind == "start"; }),
      7);
}

// --level: the space tone's fundamental at the level asked, within 0.1 dB, a full-scale sine being
// 0 dBFS, at any rate and timer clock, with noise or without; the noise goes round it.
TEST_F(ChannelTest, LevelSetsTheSpaceTonesFundamental) {
  const struct {
    const char* options;
    int rate;
    double spaceHz;
  } cases[] = {{"--level -20", 48000, TIMER_CLOCK_HZ / 887},
               {"--level -6 --rate 8000", 8000, TIMER_CLOCK_HZ / 887},
               {"--level -30 --snr 10 --format float", 48000, TIMER_CLOCK_HZ / 887},
               {"--level -12 --timer-clock pc --rate 11025", 11025, 1193182.0 / 887}};
  for (const auto& c : cases) {
    Run("level", "Z2Q", std::string("--key-gap 2 ") + c.options);
    const std::vector<float> samples = test::ReadWav(Path("level.wav"));
    // The idle tone for the first second, the menu of fixed tones for two more, then the space:
    // a second of it from 3.5 s on, well inside the tone.
    const auto from = static_cast<size_t>(3.5 * c.rate), to = static_cast<size_t>(4.5 * c.rate);
    ASSERT_LT(to, samples.size()) << c.options;
    std::complex<double> sum = 0;
    for (size_t n = from; n < to; ++n) {
      sum += double{samples[n]} * std::polar(1.0, -2 * M_PI * c.spaceHz * static_cast<double>(n) / c.rate);
    }
    const double amplitude = 2 * std::abs(sum) / static_cast<double>(to - from);
    double asked = 0;
    std::sscanf(c.options, "--level %lf", &asked);
    EXPECT_NEAR(20 * std::log10(amplitude), asked, 0.1) << c.options;
  }
}

// The number after `key` in `json`, past the first `after`; NAN where there is none (null).
double JsonNumber(const std::string& json, const std::string& after, const std::string& key) {
  const size_t from = json.find("\"" + after + "\"");
  const size_t at = json.find("\"" + key + "\": ", from == std::string::npos ? 0 : from);
  if (at == std::string::npos) return NAN;
  const std::string rest = json.substr(at + key.size() + 4);
  return rest.rfind("null", 0) == 0 ? NAN : std::atof(rest.c_str());
}

double SumOfSquares(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += double{s} * s;
  return sum;
}

// The realised SNR over the keyed text alone, beside the whole file's (which takes in the lead-in
// and the idle tone): the channel's power gain over the keyed span is the faded file's power there
// over the unfaded one's, within 0.05 dB, and under slow fading it is not the whole file's.
TEST_F(ChannelTest, SummarySaysWhatTheKeyedTextSaw) {
  Write("testryry.dat", "RYRY THE QUICK BROWN FOX 0123456789 RYRY THE QUICK BROWN FOX 0123456789\r\n");
  const std::string common = "--rate 8000 --level -20 --format float --lead-in 20 --summary ";
  Run("plain", "ADN", common + "plain.json");
  Run("faded", "ADN", common + "faded.json --channel flat --seed 4");
  const std::string plainJson = Read("plain.json"), fadedJson = Read("faded.json");
  const std::vector<float> plain = test::ReadWav(Path("plain.wav")), faded = test::ReadWav(Path("faded.wav"));
  const auto span = [](const std::string& json, const std::vector<float>& samples) {
    const auto from = static_cast<size_t>(JsonNumber(json, "keyed", "from_sample")),
               to = static_cast<size_t>(JsonNumber(json, "keyed", "to_sample"));
    double power = 0;
    for (size_t n = from; n < std::min(to, samples.size()); ++n) power += double{samples[n]} * samples[n];
    return std::pair{power / static_cast<double>(to - from), to - from};
  };
  const auto [plainPower, plainLength] = span(plainJson, plain);
  const auto [fadedPower, fadedLength] = span(fadedJson, faded);
  // The same text keyed: the span as long in both, the faded one the channel's delay later.
  EXPECT_EQ(plainLength, fadedLength);
  EXPECT_GT(plainLength, 8000u * 5);
  const double keyedGainDb = 10 * std::log10(fadedPower / plainPower);
  EXPECT_NEAR(JsonNumber(fadedJson, "keyed", "channel_power_gain_db"), keyedGainDb, 0.05);
  const double wholeGainDb = JsonNumber(fadedJson, "realised", "channel_power_gain_db");
  std::cout << "channel power gain over the keyed text " << keyedGainDb << " dB, over the whole file "
            << wholeGainDb << " dB\n";
  EXPECT_GT(std::abs(keyedGainDb - wholeGainDb), 0.1);
}

// --summary: what the file really holds, against what the file itself shows. The noise is the
// noisy file less the same file made without it, the channel's gain the faded file's power over
// the unfaded one's; the realised ratio is the label's with both in, within 0.05 dB. A file says
// how it was made in its own header, and the summary changes no sample.
TEST_F(ChannelTest, SummarySaysWhatTheFileReallyHolds) {
  const struct {
    const char* channel;
    const char* seed;
    double snrDb;  // NAN: no noise
  } cases[] = {{"", "", 6},
               {"--channel flat", " --seed 5", 3},
               {"--channel 0:1,2:1", " --seed 7", NAN},
               {"", " --seed 9", -6}};
  const std::string common = "--key-gap 3 --rate 8000 --level -20 --format float ";
  Run("plain", "Z2Q", common);
  const std::vector<float> plain = test::ReadWav(Path("plain.wav"));
  for (const auto& c : cases) {
    const std::string noise = std::isnan(c.snrDb) ? "" : " --snr " + std::to_string(c.snrDb);
    Run("clean", "Z2Q", common + c.channel + (*c.channel ? c.seed : ""));
    Run("made", "Z2Q", common + c.channel + c.seed + noise + " --summary made.json");
    const std::string json = Read("made.json");
    const std::vector<float> clean = test::ReadWav(Path("clean.wav")), made = test::ReadWav(Path("made.wav"));
    ASSERT_EQ(made.size(), clean.size()) << c.channel;
    EXPECT_EQ(JsonNumber(json, "samples", "samples"), static_cast<double>(made.size())) << c.channel;
    EXPECT_EQ(JsonNumber(json, "samples_clipped", "samples_clipped"), 0) << c.channel;
    const double gainDb = 10 * std::log10(SumOfSquares(clean) / SumOfSquares(plain));
    if (*c.channel) {
      EXPECT_NEAR(JsonNumber(json, "realised", "channel_power_gain_db"), gainDb, 0.05) << c.channel;
    } else {
      EXPECT_TRUE(std::isnan(JsonNumber(json, "realised", "channel_power_gain_db"))) << c.channel;
    }
    if (std::isnan(c.snrDb)) {
      EXPECT_TRUE(std::isnan(JsonNumber(json, "realised", "snr_db"))) << c.channel;
      EXPECT_EQ(made, clean) << c.channel << ": the summary changes no sample";
      continue;
    }
    double noisePower = 0;
    for (size_t i = 0; i < made.size(); ++i)
      noisePower += (double{made[i]} - clean[i]) * (double{made[i]} - clean[i]);
    const double variance = noisePower / static_cast<double>(made.size());
    const double sigma = JsonNumber(json, "level", "noise_sigma");
    const double realisedDb = c.snrDb + (*c.channel ? gainDb : 0) + 10 * std::log10(sigma * sigma / variance);
    EXPECT_NEAR(JsonNumber(json, "realised", "snr_db"), realisedDb, 0.05) << c.channel;
    EXPECT_NEAR(JsonNumber(json, "realised", "noise_sigma"), std::sqrt(variance), 1e-4 * sigma) << c.channel;
  }
  // The header's INFO: the program and the options that made the sound, no file's name.
  const std::string wav = Read("made.wav");
  EXPECT_NE(wav.find("ISFT"), std::string::npos);
  EXPECT_NE(wav.find(std::string("marbleton ") + MARBLETON_VERSION), std::string::npos);
  EXPECT_NE(wav.find("--rate 8000 --snr -6 --seed 9 --key-gap 3 --format float --level -20"),
            std::string::npos);
  EXPECT_EQ(wav.find("made.json"), std::string::npos);
}

// A path of one's own: its Doppler shift moves a steady tone through it by as much, either way;
// two paths shifted apart show their own tones, at the power each was given against the other
// (a second of fades between them, 1.5 dB); the summary names each path's share.
TEST_F(ChannelTest, APathsShiftAndGainAreItsOwn) {
  const double space = TIMER_CLOCK_HZ / 887;
  for (const double shift : {5.0, -12.5, 0.0}) {
    char channel[64];
    std::snprintf(channel, sizeof channel, "0:0.01:%g", shift);
    Run("shifted", "Z2Q", std::string("--key-gap 4 --format float --rate 8000 --channel ") + channel);
    const std::vector<float> samples = test::ReadWav(Path("shifted.wav"));
    // The space from 5 s to 9 s: a second and a half of it well inside.
    EXPECT_NEAR(MeasuredHz(samples, 8000, 6.0 * 8000, 8.5 * 8000, space + shift), space + shift, 0.05)
        << channel;
  }
  Run("two", "Z2Q",
      "--key-gap 40 --format float --rate 8000 --channel 0:1:-30:0,0:1:30:-6 --seed 4 --summary two.json");
  const std::vector<float> two = test::ReadWav(Path("two.wav"));
  const auto power = [&](double hz) {
    // The mean power of the tone's line over 30 s of the space, 2 Hz of bins about it.
    double total = 0;
    for (double at = hz - 1; at <= hz + 1.001; at += 0.05) {
      std::complex<double> sum = 0;
      for (size_t n = 45 * 8000; n < 75 * 8000; ++n)
        sum += double{two[n]} * std::polar(1.0, -2 * M_PI * at * static_cast<double>(n) / 8000);
      total += std::norm(sum);
    }
    return total;
  };
  EXPECT_NEAR(10 * std::log10(power(space + 30) / power(space - 30)), -6, 1.5);
  const std::string json = Read("two.json");
  EXPECT_NE(json.find("\"nominal_power\": 0.7992"), std::string::npos) << json;
  EXPECT_NE(json.find("\"nominal_power\": 0.2007"), std::string::npos) << json;
  EXPECT_NE(json.find("\"shift_hz\": -30, \"gain_db\": 0"), std::string::npos) << json;
}

// --drift: the tone moves at the rate asked from the offset on, measured at two times of a steady
// tone, either way and at any rate; the truth's tones drift with it.
TEST_F(ChannelTest, DriftMovesTheToneAtItsRate) {
  const double space = TIMER_CLOCK_HZ / 887;
  const struct {
    double driftHzPerMin, offsetHz;
    int rate;
  } cases[] = {{30, 0, 8000}, {-12, 100, 48000}, {90, -50, 11025}};
  for (const auto& c : cases) {
    char options[128];
    std::snprintf(options, sizeof options, "--key-gap 30 --format float --rate %d --drift %g --offset %g",
                  c.rate, c.driftHzPerMin, c.offsetHz);
    Run("drift", "Z2Q", options);
    const std::vector<float> samples = test::ReadWav(Path("drift.wav"));
    // The space from 31 s to 61 s: measured over a second about 36 s and about 56 s.
    for (const double at : {36.0, 56.0}) {
      const double expected = space + c.offsetHz + c.driftHzPerMin * at / 60;
      EXPECT_NEAR(MeasuredHz(samples, c.rate, (at - 0.5) * c.rate, (at + 0.5) * c.rate, expected), expected,
                  0.02)
          << options << " at " << at;
    }
    // Each row's tone as the file holds it there.
    for (const test::TruthRow& row : test::ReadTruth(Path("drift.csv"))) {
      if (row.toneHz <= 0) continue;
      EXPECT_NEAR(row.toneHz, row.keyedHz + c.offsetHz + c.driftHzPerMin * row.sample / c.rate / 60, 1e-3)
          << options;
    }
  }
}

// --rx-filter: the receiver's passband delays the sound by its centre, and the truth with it: a
// line's zero crossings lie on its rows' half-cycles as well as without it; the noise outside the
// passband is gone (60 dB down), inside it as it was.
TEST_F(ChannelTest, ReceiversPassbandKeepsTheTruthAndShapesTheNoise) {
  // At 8000 Hz the square wave is its fundamental already, and the passband takes nothing of it:
  // every crossing of the line. At 48 kHz it takes the harmonics, and an element's edge spreads
  // over the filter's length: the idle tone's crossings, a second of them.
  {
    Run("open", "BDJRYRY CQ 73\\r", "--rate 8000 --format float");
    Run("filtered", "BDJRYRY CQ 73\\r", "--rate 8000 --format float --rx-filter ssb");
    const Alignment open =
        AlignCrossings(test::ReadWav(Path("open.wav")), 8000, test::ReadTruth(Path("open.csv")));
    const Alignment filtered =
        AlignCrossings(test::ReadWav(Path("filtered.wav")), 8000, test::ReadTruth(Path("filtered.csv")));
    EXPECT_GT(filtered.crossings, 500u);
    EXPECT_LT(filtered.largest, open.largest + 0.1);
  }
  {
    Run("filtered", "BDJRYRY CQ 73\\r", "--rate 48000 --format float --rx-filter ssb");
    const std::vector<test::TruthRow> rows = test::ReadTruth(Path("filtered.csv"));
    const std::vector<double> crossings = test::ZeroCrossings(test::ReadWav(Path("filtered.wav")));
    const double half = 48000 / (2 * rows[0].toneHz), taps = 1741;  // the filter's length at 48 kHz
    size_t looked = 0;
    for (double crossing : crossings) {
      if (crossing < rows[0].sample + taps || crossing > rows[1].sample - taps) continue;
      const double halves = (crossing - rows[0].sample) / half;
      EXPECT_LT(std::abs(halves - std::round(halves)) * half, 0.05) << crossing;
      ++looked;
    }
    EXPECT_GT(looked, 1000u);
  }
  // White noise alone in the file (the speaker silent after the test's end is not reached: the
  // idle tone lies inside the passband), its spectrum in 100 Hz bands.
  Run("noise", "", "--rate 8000 --format float --snr -20 --rx-filter 500:2000 --key-gap 1");
  const std::vector<float> noise = test::ReadWav(Path("noise.wav"));
  const auto band = [&](double from, double to) {
    double power = 0;
    for (double hz = from; hz < to; hz += 10) {
      for (size_t at = 0; at + 800 <= noise.size(); at += 800) {
        std::complex<double> sum = 0;
        // Hann's window, so that the passband's noise does not leak into the bands beside it.
        for (size_t n = at; n < at + 800; ++n) {
          const double window = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n - at) / 800);
          sum += window * noise[n] * std::polar(1.0, -2 * M_PI * hz * static_cast<double>(n) / 8000);
        }
        power += std::norm(sum);
      }
    }
    return power;
  };
  const double inside = band(700, 800);
  EXPECT_NEAR(10 * std::log10(band(1700, 1800) / inside), 0, 0.5);
  EXPECT_LT(10 * std::log10(band(200, 300) / inside), -50);
  EXPECT_LT(10 * std::log10(band(2500, 2600) / inside), -50);
}

// --qrn: static crashes at the rate asked, each a truth row where its noise begins, rising at
// once to the level asked above the signal in the label's band (2500 Hz, so the same at every
// rate) and decaying by e in 2 ms; nothing between them.
TEST_F(ChannelTest, StaticCrashesComeAtTheirRateAndLevel) {
  for (const int RATE : {48000, 8000}) {
    const std::string common = "--key-gap 20 --format float --seed 3 --rate " + std::to_string(RATE);
    Run("clean", "Z2Q", common);
    Run("crashed", "Z2Q", common + " --qrn 4:20");
    const std::vector<float> clean = test::ReadWav(Path("clean.wav")),
                             crashed = test::ReadWav(Path("crashed.wav"));
    ASSERT_EQ(clean.size(), crashed.size());
    std::vector<double> starts;
    for (const test::TruthRow& row : test::ReadTruth(Path("crashed.csv"))) {
      if (row.kind == "qrn") {
        EXPECT_EQ(row.character, "+20.0 dB");
        starts.push_back(row.sample);
      }
    }
    const double seconds = static_cast<double>(clean.size()) / RATE;
    EXPECT_NEAR(static_cast<double>(starts.size()), 4 * seconds, 4 * std::sqrt(4 * seconds))
        << seconds << " s";
    // The signal's level as the label reckons it: the space tone's fundamental, from 22 s to 40 s
    // of the clean file.
    std::complex<double> sum = 0;
    const auto rate = static_cast<size_t>(RATE);
    for (size_t n = 22 * rate; n < 40 * rate; ++n)
      sum += double{clean[n]} *
             std::polar(1.0, -2 * M_PI * (TIMER_CLOCK_HZ / 887) * static_cast<double>(n) / RATE);
    const double signalRms = 2 * std::abs(sum) / (18.0 * RATE) / std::sqrt(2.0);
    const auto rms = [&](size_t from, size_t to) {
      double power = 0;
      for (size_t n = from; n < to; ++n)
        power += (double{crashed[n]} - clean[n]) * (double{crashed[n]} - clean[n]);
      return std::sqrt(power / static_cast<double>(to - from));
    };
    // Each crash alone (none within 12 ms either side): it begins at its row, and its first 0.5 ms
    // and the 0.5 ms after 2 ms are as its envelope says, over them all.
    double onset = 0, later = 0;
    int alone = 0;
    size_t quietFrom = 0;
    double silent = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
      const auto at = static_cast<size_t>(starts[i]);
      if (at > quietFrom + 10) silent = std::max(silent, rms(quietFrom, at));
      quietFrom = at + static_cast<size_t>(0.012 * RATE) + 1;
      const bool before = i == 0 || starts[i] - starts[i - 1] > 0.012 * RATE,
                 after = i + 1 == starts.size() || starts[i + 1] - starts[i] > 0.012 * RATE;
      if (!before || !after || at + rate / 100 > crashed.size()) continue;
      EXPECT_EQ(crashed[at - 1], clean[at - 1]) << at;
      const size_t half = rate / 2000, two = rate / 500;
      onset += rms(at, at + half) * rms(at, at + half);
      later += rms(at + two, at + two + half) * rms(at + two, at + two + half);
      ++alone;
    }
    ASSERT_GT(alone, 50);
    EXPECT_EQ(silent, 0) << "noise between the crashes";
    // The mean of exp(-2t / 2 ms) over the first 0.5 ms's samples is that much of the onset's power
    // (0.787 at 48 kHz); white noise holds 2500 / (rate / 2) of its power in the label's band.
    double envelope = 0;
    for (size_t n = 0; n < rate / 2000; ++n)
      envelope += std::exp(-2.0 * static_cast<double>(n) / (0.002 * RATE)) / static_cast<double>(rate / 2000);
    const double inBand = 2 * 2500.0 / RATE;
    EXPECT_NEAR(10 * std::log10(onset / alone / envelope * inBand / (signalRms * signalRms)), 20, 0.5)
        << RATE;
    EXPECT_NEAR(10 * std::log10(later / onset), -20 * std::log10(std::exp(1.0)), 0.5) << RATE;
  }
}

// --carrier: steady carriers at their frequencies, each at its level against the signal's (the
// space tone's fundamental), up to four, unfaded through a fading channel.
TEST_F(ChannelTest, CarriersSoundAtTheirFrequenciesAndLevels) {
  constexpr int RATE = 8000;
  // The same level with the channel and without it: the signal measured where it does not fade.
  const std::string common = "--key-gap 10 --rate 8000 --format float --level -20 --channel flat --seed 2";
  Run("clean", "Z2Q", "--key-gap 10 --rate 8000 --format float --level -20");
  Run("plain", "Z2Q", common);
  Run("carried", "Z2Q", common + " --carrier 1800:-6 --carrier 2300.5:0 --carrier 700:-30");
  const std::vector<float> clean = test::ReadWav(Path("clean.wav")), plain = test::ReadWav(Path("plain.wav")),
                           carried = test::ReadWav(Path("carried.wav"));
  ASSERT_EQ(plain.size(), carried.size());
  const auto amplitude = [&](const std::vector<float>& a, const std::vector<float>* less, double hz,
                             size_t from, size_t to) {
    std::complex<double> sum = 0;
    for (size_t n = from; n < to; ++n) {
      sum += (double{a[n]} - (less ? double{(*less)[n]} : 0)) *
             std::polar(1.0, -2 * M_PI * hz * static_cast<double>(n) / RATE);
    }
    return 2 * std::abs(sum) / static_cast<double>(to - from);
  };
  const double signal = amplitude(clean, nullptr, TIMER_CLOCK_HZ / 887, 12 * RATE, 20 * RATE);
  for (const auto& [hz, db] : {std::pair{1800.0, -6.0}, std::pair{2300.5, 0.0}, std::pair{700.0, -30.0}}) {
    // Whole periods of each over the file: its amplitude the same from the start to the end.
    EXPECT_NEAR(20 * std::log10(amplitude(carried, &plain, hz, 0, carried.size() / 2) / signal), db, 0.05)
        << hz;
    EXPECT_NEAR(20 * std::log10(amplitude(carried, &plain, hz, carried.size() / 2, carried.size()) / signal),
                db, 0.05)
        << hz;
  }
}

// A neighbour keys its own text at our shift and speed, on its own tones: minimodem reads it there
// and ours on ours, whole lines of each; its sound (the file with it less the file without it, the
// level fixed) is DB against ours over the keying; through a fading path it fades on its own.
TEST_F(ChannelTest, ANeighbourKeysItsTextOnItsOwnTonesAtOurShiftAndSpeed) {
  const std::string neighbourLine = "SPHINX OF BLACK QUARTZ, JUDGE MY VOW 1234567890";
  const std::string ourLine = "RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";
  Write("testryry.dat", TestFile(8));
  const struct {
    const char* keys;
    int markHz, bitTime;
    double offsetHz, db;
    const char* more;  // what else the run is made with
  } cases[] = {
      {"AEJ", 1075, 22, 250, 0, ""},
      {"AFM", 650, 13, -300, 6, ""},
      {"ADK", 1330, 20, 1000, -10, " --qrm -300:-20"},
      {"AEJ", 1075, 22, 800, 0, " --channel 0:5 --seed 3"},
  };
  const auto count = [](const std::string& text, const std::string& line) {
    size_t found = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
    return found;
  };
  for (const auto& c : cases) {
    char qrm[64];
    std::snprintf(qrm, sizeof qrm, " --qrm %g:%g", c.offsetHz, c.db);
    const std::string common = std::string("--rate 8000 --format float --level -20") + c.more;
    Run("plain", c.keys, common);
    Run("neighbour", c.keys, common + qrm + " --summary n.json");
    // The summary and the file's own header name it; the label stays ours.
    char named[96];
    std::snprintf(named, sizeof named, "{\"offset_hz\": %g, \"db\": %g}]", c.offsetHz, c.db);
    EXPECT_NE(Read("n.json").find(named), std::string::npos) << Read("n.json");
    EXPECT_NE(Read("n.json").find("\"qrm_text\": \"RYRYRYRY"), std::string::npos);
    EXPECT_NE(Read("neighbour.wav").find(qrm), std::string::npos);
    const bool fading = std::string(c.more).find("--channel") != std::string::npos;
    const double baud = 1000.0 / c.bitTime;
    const auto decode = [&](double markHz, double spaceHz) {
      char command[300];
      std::snprintf(command, sizeof command,
                    "minimodem --rx --baudot --stopbits 1.5 -M %.1f -S %.1f %.3f -q -f %s 2>/dev/null",
                    markHz, spaceHz, baud, Path("neighbour.wav").c_str());
      return test::CommandOutput(command);
    };
    if (!fading) {
      EXPECT_GE(count(decode(c.markHz, 1500), ourLine), 7u) << c.keys << qrm;
      EXPECT_GE(count(decode(c.markHz + c.offsetHz, 1500 + c.offsetHz), neighbourLine), 4u) << c.keys << qrm;
    }

    const std::vector<float> plain = test::ReadWav(Path("plain.wav")),
                             with = test::ReadWav(Path("neighbour.wav"));
    ASSERT_EQ(plain.size(), with.size()) << c.keys << qrm;
    const std::vector<test::TruthRow> rows = test::ReadTruth(Path("plain.csv"));
    size_t from = 0;
    while (from < rows.size() && rows[from].kind != "start") ++from;
    ASSERT_LT(from, rows.size());
    const auto first = static_cast<size_t>(rows[from].sample), last = static_cast<size_t>(rows.back().sample);
    // Power in windows of 20 ms (at 8000 Hz), ours and the neighbour's.
    std::vector<double> ours, theirs;
    double ourPower = 0, theirPower = 0;
    for (size_t start = first; start + 160 <= last; start += 160) {
      double o = 0, t = 0;
      for (size_t n = start; n < start + 160; ++n) {
        const double neighbour = double{with[n]} - double{plain[n]};
        o += double{plain[n]} * plain[n];
        t += neighbour * neighbour;
      }
      ours.push_back(o);
      theirs.push_back(t);
      ourPower += o;
      theirPower += t;
    }
    const double db = 10 * std::log10(theirPower / ourPower);
    EXPECT_NEAR(db, c.db, fading ? 1.5 : 0.2) << c.keys << qrm;
    if (fading) {
      // The windows' powers, ours against the neighbour's: its fades are not ours.
      const double n = static_cast<double>(ours.size());
      const double meanOurs = ourPower / n, meanTheirs = theirPower / n;
      double covariance = 0, varianceOurs = 0, varianceTheirs = 0;
      for (size_t w = 0; w < ours.size(); ++w) {
        covariance += (ours[w] - meanOurs) * (theirs[w] - meanTheirs);
        varianceOurs += (ours[w] - meanOurs) * (ours[w] - meanOurs);
        varianceTheirs += (theirs[w] - meanTheirs) * (theirs[w] - meanTheirs);
      }
      const double correlation = covariance / std::sqrt(varianceOurs * varianceTheirs);
      EXPECT_LT(std::abs(correlation), 0.2) << c.keys << qrm;
      std::cout << "a neighbour through its own fading: " << db
                << " dB against ours, their fades' correlation " << correlation << "\n";
    }
  }
  // A text of its own, upper-cased as ours is; what the keyer has no frame for is passed over.
  Write("text.txt", "cq cq de nb1 #*\r\n");
  Run("own", "AEJ", "--rate 8000 --qrm 500:0 --qrm-text text.txt");
  char command[300];
  std::snprintf(command, sizeof command,
                "minimodem --rx --baudot --stopbits 1.5 -M 1575 -S 2000 45.455 -q -f %s 2>/dev/null",
                Path("own.wav").c_str());
  EXPECT_GE(count(test::CommandOutput(command), "CQ CQ DE NB1 \r\n"), 10u) << test::CommandOutput(command);
}

// A truth that cannot be written ends the run at once with the status of a file not whole (3),
// said once, the sound file whole up to there; a device that takes what it is given (/dev/null) is
// no failure.
TEST_F(ChannelTest, TruthThatCannotBeWrittenIsToldAtTheEnd) {
  for (const char* truth : {"/dev/full", "/dev/null"}) {
    const bool full = std::string(truth) == "/dev/full";
    const std::string command = "cd " + directory_.string() + " && printf 'BDJRYRY\\r' | " +
                                MARBLETON_BINARY + " --wav line.wav --truth " + truth +
                                " >/dev/null 2>said.txt";
    EXPECT_EQ(std::system(command.c_str()), (full ? 3 : 1) << 8) << truth;
    const std::string said = Read("said.txt");
    EXPECT_EQ(said, full ? "marbleton: writing /dev/full failed (No space left on device)\n" : "") << truth;
    const std::vector<float> samples = test::ReadWav(Path("line.wav"));
    EXPECT_EQ(samples.size(),
              (std::filesystem::file_size(Path("line.wav")) - test::WavDataOffset(Path("line.wav"))) / 2)
        << truth;
    if (!full) {
      EXPECT_EQ(test::MinimodemDecode(Path("line.wav"), 1331, 1000.0 / 22).text, "RYRY") << truth;
    }
  }
}

}  // namespace

namespace {

// Two paths the named delay apart, from files alone: the same seed gives each path the same
// fading whatever the delays, and one path alone is the first path at its share of the power
// (twice it). So a run with both paths at 0 ms and one with the second at 2 ms (or 0.5 ms), less
// the first path alone, leave the second path's sound in each; the second run's is the first
// run's that many samples later (within a sample's error of the slow fading and of 16 bits), and
// no other shift comes near.
TEST_F(ChannelTest, TwoPathsComeOutTheNamedDelayApart) {
  constexpr int RATE = 48000;
  const std::string keys = "BDJRYRY RYRY\\r";
  Run("alone", keys, "--channel 0:0.01 --seed 9");
  Run("together", keys, "--channel 0:0.01,0:0.01 --seed 9");
  const std::vector<float> alone = test::ReadWav(Path("alone.wav"));
  const std::vector<float> together = test::ReadWav(Path("together.wav"));
  const std::vector<test::TruthRow> rows = test::ReadTruth(Path("alone.csv"));
  size_t firstStart = 0;
  while (firstStart < rows.size() && rows[firstStart].kind != "start") ++firstStart;
  ASSERT_LT(firstStart, rows.size());
  const auto from = static_cast<size_t>(rows[firstStart].sample);
  const size_t to = from + RATE;  // a second of keying
  ASSERT_LE(to + 400, alone.size());
  const auto second = [&](const std::vector<float>& run, size_t n) {
    return double{run[n]} - double{alone[n]} / std::sqrt(2.0);
  };
  for (double delayMs : {2.0, 0.5}) {
    char option[64];
    std::snprintf(option, sizeof option, "--channel 0:0.01,%g:0.01 --seed 9", delayMs);
    Run("apart", keys, option);
    const std::vector<float> apart = test::ReadWav(Path("apart.wav"));
    ASSERT_GE(apart.size(), to + 400);
    std::vector<double> residual;
    double power = 0;
    for (size_t n = from; n < to; ++n) power += second(together, n) * second(together, n);
    for (size_t shift = 0; shift < 200; ++shift) {
      double sum = 0;
      for (size_t n = from; n < to; ++n) {
        const double difference = second(apart, n + shift) - second(together, n);
        sum += difference * difference;
      }
      residual.push_back(sum / power);
    }
    const auto best =
        static_cast<size_t>(std::min_element(residual.begin(), residual.end()) - residual.begin());
    const auto named = static_cast<size_t>(std::lround(delayMs * RATE / 1000));
    EXPECT_EQ(best, named) << delayMs << " ms";
    std::vector<double> sorted = residual;
    std::sort(sorted.begin(), sorted.end());
    std::cout << delayMs << " ms: best shift " << best << ", residual " << sorted[0] << ", next " << sorted[1]
              << "\n";
    EXPECT_LT(residual[best], 1e-3) << delayMs << " ms";
    for (size_t shift = 0; shift < residual.size(); ++shift) {
      if (shift != best) {
        EXPECT_GT(residual[shift], 100 * residual[best]) << delayMs << " ms, shift " << shift;
      }
    }
  }
}

}  // namespace
