#include "console/sweep.h"

#include <gtest/gtest.h>

#include "console/settings.h"
#include "tests/console/screens.h"
#include "tests/support/rig.h"

namespace {

using test::Rig;
using test::Text;
using Log = std::vector<std::string>;

Log SweepMenu() {
  Log screen = {"SetTextColour(15)", "SetBackgroundColour(5)", "ClearScreen()", Text("\n"), Text("\n"),
                Text("\n")};
  test::Append(screen, test::Banner());
  test::Append(screen, {Text("\n"), Text("                         Input option desired \n"), Text("\n"),
                        Text("                        G. 170 Shift sweeper test \n"),
                        Text("                        H. 425 Shift sweeper test \n"),
                        Text("                        I. 850 Shift sweeper test \n"), Text("\n"),
                        Text("                        Q. Quit                   \n"), Text("\n")});
  return screen;
}

// The frequencies that a run of the sweep test loads, read back from its divisors, and what it
// wrote to the screen around them.
struct SweepRun {
  Log log;
  std::vector<uint16_t> divisors;
  std::vector<std::string> holds;  // the machine time that passed between port accesses
  int status;
};

SweepRun RunSweeps(const std::vector<int16_t>& keys) {
  Rig rig;
  rig.keys = {'C'};
  rig.keys.insert(rig.keys.end(), keys.begin(), keys.end());
  SweepRun run;
  run.status = rig.RunProgram();
  run.log = test::From(rig.log, "SetTextColour(15)", 1);
  const Log ports = rig.Ports();
  for (const std::string& entry : ports) {
    if (entry.rfind("hold ", 0) == 0) run.holds.push_back(entry);
  }
  for (size_t i = 5; i + 1 < ports.size(); ++i) {  // after the idle tone of start-up
    unsigned low = 0, high = 0;
    if (std::sscanf(ports[i].c_str(), "out 42 %x", &low) == 1 &&
        std::sscanf(ports[i + 1].c_str(), "out 42 %x", &high) == 1) {
      run.divisors.push_back(static_cast<uint16_t>(low | high << 8));
      ++i;
    }
  }
  return run;
}

// One pass: up from low to below high in 10 Hz steps, then down from high to above low.
std::vector<uint16_t> ExpectedSweep(int low, int high) {
  std::vector<uint16_t> divisors;
  for (int pass = 0; pass < 9; ++pass) {
    for (int f = low; f < high; f += 10) divisors.push_back(static_cast<uint16_t>(1331000 / f));
    for (int f = high; f > low; f -= 10) divisors.push_back(static_cast<uint16_t>(1331000 / f));
  }
  return divisors;
}

TEST(ShiftSweepTest, QuitAtTheFirstMenuChangesNoFrequency) {
  const SweepRun run = RunSweeps({'Q'});
  Log expected = SweepMenu();
  test::Append(expected, test::ResetScreen());
  test::Append(expected, test::ToneOffFromOpen());
  EXPECT_EQ(run.log, expected);
  EXPECT_TRUE(run.divisors.empty());
  EXPECT_EQ(run.status, 1);
}

TEST(ShiftSweepTest, EachOptionSweepsItsBoundsNinePasses) {
  struct Case {
    int16_t key;
    int low;
    size_t steps;
    int lastHz;
  };
  for (const Case c : {Case{'G', 1270, 522, 1280}, Case{'H', 1015, 990, 1020}, Case{'I', 590, 1746, 600}}) {
    const SweepRun run = RunSweeps({c.key, 'Q'});
    EXPECT_EQ(run.divisors.size(), c.steps) << static_cast<char>(c.key);
    EXPECT_EQ(run.divisors, ExpectedSweep(c.low, 1560)) << static_cast<char>(c.key);
    EXPECT_EQ(run.divisors.back(), 1331000 / c.lastHz);
    // Each step dwells 999 iterations, a microsecond each on the emulated processor.
    EXPECT_EQ(run.holds, std::vector<std::string>(c.steps, "hold 999 us")) << static_cast<char>(c.key);
    // The menu is drawn again after the sweep, with the base set back to 1500.
    Log expected = SweepMenu();
    test::Append(expected, test::ResetScreen());
    test::Append(expected, test::ToneOffFromOpen());
    EXPECT_EQ(test::From(run.log, "SetTextColour(15)", 1), expected);
    EXPECT_EQ(keyingSettings.markFrequency, 1500);
  }
}

TEST(ShiftSweepTest, TheSameOptionTwiceLoadsTheSameSteps) {
  const SweepRun run = RunSweeps({'g', 'h', 'i', 'q', 'H', 'x', 'H', 'Q'});
  std::vector<uint16_t> twice = ExpectedSweep(1015, 1560);
  const std::vector<uint16_t> once = twice;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(run.divisors, twice);
}

TEST(ShiftSweepTest, ExtendedKeysStartSweepsAndPageDownEnds) {
  // Home is "G": one 170 Hz sweep; Page Down is "Q".
  const SweepRun run = RunSweeps({0, 71, 0, 81});
  EXPECT_EQ(run.divisors, ExpectedSweep(1270, 1560));
  EXPECT_EQ(run.status, 1);
}

TEST(ShiftSweepTest, EndOfInputEndsAsQuitDoes) {
  const SweepRun run = RunSweeps({});
  Log expected = SweepMenu();
  test::Append(expected, test::ResetScreen());
  test::Append(expected, test::ToneOffFromOpen());
  EXPECT_EQ(run.log, expected);
}

TEST(SweepDwell, LeavesTheCounterAt1000After999UsOfMachineTime) {
  Rig rig;
  sweepDwellCounter = 0;
  SweepDwell();
  EXPECT_EQ(sweepDwellCounter, 1000);
  EXPECT_EQ(rig.machine.NowNs(), 999'000);
}

}  // namespace
