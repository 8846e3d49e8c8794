#include "sound/channel/level_plan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double SPACE_HZ = 1331000.0 / 887;

sound::SoundSettings At(int rate) {
  sound::SoundSettings settings;
  settings.synth.sampleRate = rate;
  return settings;
}

// The run's whole plan: the neighbours' room beside ours in proportion to their levels (none where
// the level is fixed), each carrier's RMS its dB against the signal's, and a crash's onset power
// in 2500 Hz its dB against the signal's, at every rate.
TEST(PlanRunLevels, EveryLevelAgainstTheSignalAsTheLabelReckonsIt) {
  for (const int rate : {8000, 48000}) {
    sound::LevelChoices alone;
    alone.spaceHz = SPACE_HZ;
    alone.noise = true;
    alone.snrDb = 10;
    sound::SoundSettings plain = At(rate);
    sound::PlanRunLevels(alone, plain);

    sound::LevelChoices crowded = alone;
    crowded.neighbourDbs = {0, -6};
    crowded.carriers = {{1800, -10}, {700, 3}};
    crowded.qrnPeakDb = 20;
    sound::SoundSettings settings = At(rate);
    sound::PlanRunLevels(crowded, settings);
    const double room = 1 + 1 + std::pow(10.0, -6.0 / 20);
    EXPECT_NEAR(settings.synth.amplitude, plain.synth.amplitude / room, 1e-7) << rate;
    EXPECT_NEAR(settings.impairments.noiseSigma, plain.impairments.noiseSigma / room, 1e-5) << rate;
    const double signalRms = sound::SignalRms(settings.synth.amplitude, SPACE_HZ, rate);
    ASSERT_EQ(settings.impairments.carriers.size(), 2u);
    EXPECT_NEAR(20 * std::log10(settings.impairments.carriers[0].amplitude / std::sqrt(2.0) / signalRms), -10,
                1e-5)
        << rate;
    EXPECT_NEAR(20 * std::log10(settings.impairments.carriers[1].amplitude / std::sqrt(2.0) / signalRms), 3,
                1e-5)
        << rate;
    const double onset = settings.impairments.qrnOnsetSigma;
    EXPECT_NEAR(10 * std::log10(onset * onset * 2 * sound::SNR_BANDWIDTH_HZ / rate / (signalRms * signalRms)),
                20, 1e-5)
        << rate;

    // A fixed level leaves no room: the space fundamental is at the level asked.
    crowded.levelDbfs = -20;
    sound::SoundSettings fixed = At(rate);
    sound::PlanRunLevels(crowded, fixed);
    const double fixedRms = sound::SignalRms(fixed.synth.amplitude, SPACE_HZ, rate);
    EXPECT_NEAR(10 * std::log10(fixedRms * fixedRms / 0.5), -20, 1e-6) << rate;
  }
}

}  // namespace
