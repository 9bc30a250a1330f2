#include "platform/port/write_pacer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/pulse_timing.h"
#include "platform/exit_guard.h"
#include "platform/platform.h"

namespace {

constexpr long long pace = 1000;

// Time that moves only when told to, and by one nanosecond at each read, so a spin ends.
class SteppedClock final : public PaceClock {
 public:
  long long nanoseconds() override {
    ++reads;
    return now++;
  }
  long long now = 0;
  int reads = 0;
};

// A port whose every write takes `cost` nanoseconds of the stepped clock.
class CostlyPort final : public Port {
 public:
  CostlyPort(SteppedClock& clock, long long cost) : clock_(clock), cost_(cost) {}
  void write(std::uint8_t value) override {
    clock_.now += cost_;
    writes.push_back(value);
  }
  void writeZeroFromSignal() noexcept override {}
  long long paceNanoseconds() const override { return pace; }

  std::vector<std::uint8_t> writes;

 private:
  SteppedClock& clock_;
  long long cost_;
};

TEST(WritePacer, AWriteWaitsUntilItsDeadline) {
  SteppedClock clock;
  clock.now = 5000;
  CostlyPort port(clock, 0);
  WritePacer pacer(clock, pace);
  pacer.write(port, 1);
  EXPECT_EQ(port.writes, std::vector<std::uint8_t>{1});
  // The train started at 5000; the write returns at the first reading past 6000.
  EXPECT_EQ(clock.now, 6001);
  pacer.write(port, 1);
  EXPECT_EQ(clock.now, 7001);
}

TEST(WritePacer, ALateDarkWriteDoesNotWaitAndTheNextOnesMakeUpTheTime) {
  SteppedClock clock;
  CostlyPort port(clock, 0);
  WritePacer pacer(clock, pace);
  pacer.write(port, 0);  // deadline 1000
  clock.now += 2500;     // taken away before the next write
  const int readsBefore = clock.reads;
  pacer.write(port, 0);  // deadline 2000, already passed
  pacer.write(port, 0);  // deadline 3000, already passed
  EXPECT_EQ(clock.reads - readsBefore, 2) << "late writes read the clock once and go on";
  pacer.write(port, 0);  // deadline 4000: waits again
  EXPECT_EQ(clock.now, 4001) << "four writes, four paces, the lost time made up";
}

TEST(WritePacer, AFlashKeepsTheLatenessItBeganWithAndEachLitWriteItsFullPace) {
  SteppedClock clock;
  CostlyPort port(clock, 0);
  WritePacer pacer(clock, pace);
  pacer.write(port, 0);  // deadline 1000, returns at 1001
  clock.now += 2500;     // lost in the dark part
  pacer.write(port, 1);  // the flash begins 1500 late and stays so
  const long long flashBegan = clock.now;
  pacer.write(port, 1);
  pacer.write(port, 1);
  EXPECT_EQ(clock.now - flashBegan, 2 * pace) << "two more lit writes, two full paces";
}

TEST(WritePacer, TimeLostInsideAFlashIsMadeUpByItsLaterWrites) {
  SteppedClock clock;
  CostlyPort port(clock, 0);
  WritePacer pacer(clock, pace);
  pacer.write(port, 1);  // deadline 1000
  pacer.write(port, 1);  // deadline 2000, returns at 2001
  clock.now += 2500;     // the LED stays lit meanwhile
  pacer.write(port, 1);  // deadline 3000, passed
  pacer.write(port, 1);  // deadline 4000, passed
  pacer.write(port, 1);  // deadline 5000: waits again
  EXPECT_EQ(clock.now, 5001) << "five lit writes, five paces: the flash as long as set";
}

// The bound by value, so a change of it shows here.
TEST(WritePacer, AChainMoreThanAQuarterSecondBehindStartsAfresh) {
  struct Case {
    long long behind;          // how far past its deadline the chain is after the gap
    long long expectedWaited;  // by the two writes after the gap, beyond their clock readings
  };
  const Case cases[] = {
      // Within the bound: no wait at all, the chain is still catching up.
      {249'995'000, 0},
      // Beyond it: the first write goes on at once, the next waits a full pace from there.
      {250'005'000, pace - 1},
  };
  for (const Case& c : cases) {
    SteppedClock clock;
    CostlyPort port(clock, 0);
    WritePacer pacer(clock, pace);
    pacer.write(port, 0);  // deadline 1000; the next one 2000
    const long long afterGap = 2000 + c.behind;
    clock.now = afterGap;
    pacer.write(port, 0);
    pacer.write(port, 0);
    EXPECT_EQ(clock.now - afterGap - 2, c.expectedWaited) << c.behind;
  }
}

TEST(WritePacer, ASlowPortRunsLateWithoutEverWaiting) {
  SteppedClock clock;
  CostlyPort port(clock, 1500);
  WritePacer pacer(clock, pace);
  for (int i = 0; i < 100; ++i) pacer.write(port, i % 2);
  // One reading to start the train and one after each write: never a spin.
  EXPECT_EQ(clock.reads, 101);
  EXPECT_EQ(clock.now, 100 * 1500 + 101);
}

TEST(WritePacer, WithoutAPaceEachWriteIsThePortsOwn) {
  SteppedClock clock;
  CostlyPort port(clock, 7);
  WritePacer pacer(clock, 0);
  pacer.write(port, 1);
  EXPECT_EQ(clock.reads, 0);
  EXPECT_EQ(port.writes.size(), 1u);
}

// The services break the chain at everything but a write and an empty poll.
class FrontEndThatTypes final : public FrontEnd {
 public:
  void beforePoll(const Screen&, KeyQueue& keys) override {
    if (!keyToType.empty()) keys.push(keyToType);
    keyToType.clear();
  }
  std::string keyToType;
};

TEST(PacedServices, EverythingButAnEmptyPollStartsANewTrain) {
  struct Case {
    const char* name;
    std::function<void(FrontEndThatTypes&)> between;
    bool breaksTheTrain;
  };
  const Case cases[] = {
      {"empty poll", [](FrontEndThatTypes&) { pollKey(); }, false},
      {"poll that returns a key",
       [](FrontEndThatTypes& frontEnd) {
         frontEnd.keyToType = "x";
         pollKey();
       },
       true},
      {"poll that shows a redrawn screen",
       [](FrontEndThatTypes&) {
         locate(1, 1);
         writeText("a", false);
         pollKey();
       },
       true},
      {"screen service", [](FrontEndThatTypes&) { setTextColor(7); }, true},
      {"clock read", [](FrontEndThatTypes&) { timeOfDay(); }, true},
  };
  for (const Case& c : cases) {
    Screen screen;
    FrontEndThatTypes frontEnd;
    KeyQueue keys;
    SequenceClock clock{{1.0}};
    SteppedClock paceClock;
    CostlyPort port(paceClock, 0);
    installMachine({&screen, &frontEnd, &keys, &clock, &port, &paceClock});
    writeDataPort(1);  // a train from 0, deadline 1000
    paceClock.now = 6000;
    c.between(frontEnd);
    writeDataPort(1);
    // A new train waits a full pace from this write; the old one is 4000 behind and goes on.
    EXPECT_EQ(paceClock.now > 6000 + pace, c.breaksTheTrain) << c.name;
    installMachine(Machine{});
  }
}

// The flash rule, through the services as the pulse loops use them: periods of `lit` writes
// of 1 and `dark` writes of 0, then an empty poll, with one stall put in where a case says.
class StallingFrontEnd final : public FrontEnd {
 public:
  explicit StallingFrontEnd(SteppedClock& clock) : clock_(clock) {}
  void beforePoll(const Screen&, KeyQueue&) override {
    if (++polls == stallAtPoll) clock_.now += stall;
  }
  int polls = 0;
  int stallAtPoll = 0;
  long long stall = 0;

 private:
  SteppedClock& clock_;
};

// Records when each write lands, and stalls before the one a case names.
class StallingPort final : public Port {
 public:
  explicit StallingPort(SteppedClock& clock) : clock_(clock) {}
  void write(std::uint8_t value) override {
    if (++writes_ == stallAtWrite) clock_.now += stall;
    if (values.empty() || value != values.back()) {
      values.push_back(value);
      times.push_back(clock_.now);
    }
  }
  void writeZeroFromSignal() noexcept override {}
  long long paceNanoseconds() const override { return pace; }

  long long stallAtWrite = 0;
  long long stall = 0;
  std::vector<std::uint8_t> values;  // the register's changes
  std::vector<long long> times;      // and when they landed

 private:
  SteppedClock& clock_;
  long long writes_ = 0;
};

struct PeriodsSeen {
  std::vector<long long> rises;   // when each flash began
  std::vector<long long> widths;  // how long each complete flash lasted
};

PeriodsSeen flashPeriods(int lit, int dark, int periods, long long stallAtWrite, int stallAtPoll,
                         long long stall) {
  Screen screen;
  SteppedClock paceClock;
  StallingFrontEnd frontEnd(paceClock);
  frontEnd.stallAtPoll = stallAtPoll;
  frontEnd.stall = stall;
  KeyQueue keys;
  SequenceClock clock{{1.0}};
  StallingPort port(paceClock);
  port.stallAtWrite = stallAtWrite;
  port.stall = stall;
  installMachine({&screen, &frontEnd, &keys, &clock, &port, &paceClock});
  for (int period = 0; period < periods; ++period) {
    for (int i = 0; i < lit; ++i) writeDataPort(1);
    for (int i = 0; i < dark; ++i) writeDataPort(0);
    pollKey();
  }
  installMachine(Machine{});
  PeriodsSeen seen;
  for (std::size_t i = 0; i < port.values.size(); ++i) {
    if (port.values[i] == 1) seen.rises.push_back(port.times[i]);
    if (port.values[i] == 0 && i > 0) seen.widths.push_back(port.times[i] - port.times[i - 1]);
  }
  return seen;
}

TEST(PacedServices, AFlashIsNeverCutShortAndTheDarkPartsMakeTheTimeUpInPeriodsOfHalfTheModel) {
  constexpr long long stall = 120'000;  // longer than a period
  struct Case {
    const char* name;
    int lit;
    int dark;
    long long stallAtWrite;  // 1-based over the run; 0: none
    int stallAtPoll;         // 1-based; 0: none
    long long lastRiseLate;  // behind the model's schedule at the last flash
  };
  const Case cases[] = {
      // 10 %: 100 writes a period, the stall inside the second flash or dark part, or in the
      // poll before the third flash; the dark parts repay up to 50 us a period, so it is made
      // up.
      {"inside a flash", 10, 90, 105, 0, 0},
      {"inside the dark part", 10, 90, 150, 0, 0},
      {"across a poll", 10, 90, 0, 2, 0},
      // 100 %: inside the flash, its 94 writes after the stall make up 94 us; the loop's one
      // dark pass is all a period has to spare, its 2 us repaid in each of the 8 dark parts
      // after the stall, the rest carried on. Before the flash, all of it is carried into it
      // and 2 us repaid in each of the 7 dark parts after it.
      {"at 100 %, inside the flash", 98, 2, 105, 0, stall - 94 * pace - 8 * 2 * pace},
      {"at 100 %, across a poll", 98, 2, 0, 2, stall - 7 * 2 * pace},
  };
  for (const Case& c : cases) {
    const int periods = 10;
    const PeriodsSeen seen =
        flashPeriods(c.lit, c.dark, periods, c.stallAtWrite, c.stallAtPoll, stall);
    const long long model = (c.lit + c.dark) * pace;
    ASSERT_EQ(seen.rises.size(), static_cast<std::size_t>(periods)) << c.name;
    ASSERT_EQ(seen.widths.size(), static_cast<std::size_t>(periods)) << c.name;
    for (long long width : seen.widths) EXPECT_GE(width, c.lit * pace) << c.name;
    for (std::size_t i = 1; i < seen.rises.size(); ++i)
      EXPECT_GE(seen.rises[i] - seen.rises[i - 1], model / 2) << c.name << ", period " << i;
    // The stepped clock's reads add a few nanoseconds a period.
    const long long late = seen.rises.back() - (seen.rises.front() + (periods - 1) * model);
    EXPECT_NEAR(late, c.lastRiseLate, 200) << c.name;
  }
}

TEST(PacedServices, AStallInsideAFlashLeavesItAsLongAsSetOrLongerNeverShorter) {
  constexpr long long stall = 60'000;
  // Shorter than the rest of the flash: its later writes make the stall up.
  const PeriodsSeen made = flashPeriods(100, 900, 2, 20, 0, stall);
  ASSERT_EQ(made.widths.size(), 2u);
  EXPECT_NEAR(made.widths[0], 100 * pace, 10);
  // Longer than the rest: lit until the stall ends, and the next flash as set.
  const PeriodsSeen over = flashPeriods(10, 90, 4, 105, 0, stall);
  ASSERT_EQ(over.widths.size(), 4u);
  EXPECT_NEAR(over.widths[1], 4 * pace + stall, 10);
  EXPECT_NEAR(over.widths[2], 10 * pace, 10);
}

// Each write costs `cost`, and the one a case names stalls first.
class CalibratedPort final : public Port {
 public:
  CalibratedPort(SteppedClock& clock, long long cost, long long stallAtWrite, long long stall)
      : clock_(clock), cost_(cost), stallAtWrite_(stallAtWrite), stall_(stall) {}
  void write(std::uint8_t) override {
    if (++writes == stallAtWrite_) clock_.now += stall_;
    clock_.now += cost_;
  }
  void writeZeroFromSignal() noexcept override {}
  long long paceNanoseconds() const override { return pace; }
  long long writes = 0;

 private:
  SteppedClock& clock_;
  long long cost_;
  long long stallAtWrite_;
  long long stall_;
};

// A calibration measures the time its writes were due: a stall at its end, which the dark
// writes would have made up had more followed, is left out; a port slower than its pace
// throughout, or a stall beyond the restart bound, is measured as it is.
TEST(PacedServices, ACalibrationThatEndsBehindByAStallMeasuresTheTimeTheWritesWereDue) {
  constexpr long long writes = 600'000;  // two a pass, 300000 passes
  struct Case {
    const char* name;
    long long cost;  // of each write; the pace is 1000
    long long stallAtWrite;
    long long stall;
    double expectedSeconds;
  };
  const Case cases[] = {
      {"no stall", 990, 0, 0, 0.6},
      {"5 ms stall at the last write", 990, writes, 5'000'000, 0.6},
      // An interruption as the machine makes them, just past the 10 us that makes a stall.
      {"12 us stall at the last write", 990, writes, 12'000, 0.6},
      {"8 us stall at the last write, taken as the port's", 990, writes, 8'000, 0.600008},
      {"5 ms stall ten writes before the end", 990, writes - 10, 5'000'000, 0.6},
      {"5 ms stall mid-way, made up before the end", 990, writes / 2, 5'000'000, 0.6},
      // 1500 ns a write and one clock reading of 1 ns after it.
      {"a port slower than its pace", 1500, 0, 0, 0.9006},
      {"a port slower than its pace, 5 ms stall at the last write", 1500, writes, 5'000'000,
       0.9006},
      {"a stall past the restart bound", 990, writes, 300'000'000, 0.9},
  };
  for (const Case& c : cases) {
    Screen screen;
    FrontEnd frontEnd;
    KeyQueue keys;
    SteppedClock paceClock;
    // The program's clock on the pacer's time, as both are CLOCK_MONOTONIC on the machine.
    MonotonicClock clock([&paceClock] { return paceClock.now; });
    CalibratedPort port(paceClock, c.cost, c.stallAtWrite, c.stall);
    installMachine({&screen, &frontEnd, &keys, &clock, &port, &paceClock});
    calibrate();
    installMachine(Machine{});
    EXPECT_EQ(port.writes, writes) << c.name;
    // The stepped clock's readings add under 2 us over the 600,000 writes.
    EXPECT_NEAR(calibrationSeconds, c.expectedSeconds, 2e-6) << c.name;
  }
}

// A scripted clock keeps no time with the pacer: its reads are taken as they come, whatever
// the writes between them did.
TEST(PacedServices, AScriptedClockIsReadAsItIsAfterAStall) {
  Screen screen;
  FrontEnd frontEnd;
  KeyQueue keys;
  SequenceClock clock{{0.0, 1.5}};
  SteppedClock paceClock;
  CalibratedPort port(paceClock, 990, 600'000, 5'000'000);
  installMachine({&screen, &frontEnd, &keys, &clock, &port, &paceClock});
  calibrate();
  installMachine(Machine{});
  EXPECT_EQ(calibrationSeconds, 1.5f);
}

// A stop, SIGSTOP or SIGTSTP, ends with SIGCONT: the time away starts a new train rather than
// being made up by a race through the writes after it. Without the SIGCONT the same gap is
// made up.
TEST(PacedServicesDeathTest, AContinueAfterAStopStartsANewTrain) {
  const auto run = [](bool continued) {
    Screen screen;
    FrontEnd frontEnd;
    KeyQueue keys;
    SequenceClock clock{{1.0}};
    SteppedClock paceClock;
    CostlyPort port(paceClock, 0);
    GuardedMachineInstallation installation{{&screen, &frontEnd, &keys, &clock, &port, &paceClock}};
    writeDataPort(0);
    paceClock.now += 100'000'000;  // well within the restart bound
    if (continued) std::raise(SIGCONT);
    const long long before = paceClock.now;
    writeDataPort(0);
    writeDataPort(0);
    // A new train: the second write waits a full pace; the old one would not wait at all.
    const bool waited = paceClock.now - before > pace;
    std::_Exit(waited == continued ? 0 : 1);
  };
  EXPECT_EXIT(run(true), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(run(false), testing::ExitedWithCode(0), "");
}

// Writes cost what `costs` lists, in turn.
class ListedCostPort final : public Port {
 public:
  ListedCostPort(SteppedClock& clock, std::vector<long long> costs)
      : clock_(clock), costs_(std::move(costs)) {}
  void write(std::uint8_t value) override {
    clock_.now += costs_[writes_++ % costs_.size()];
    values.push_back(value);
  }
  void writeZeroFromSignal() noexcept override {}
  long long paceNanoseconds() const override { return 0; }
  std::vector<std::uint8_t> values;

 private:
  SteppedClock& clock_;
  std::vector<long long> costs_;
  std::size_t writes_ = 0;
};

TEST(MeasureWritePace, ATenthAboveNearlyEveryWriteAndNeverBelowAMicrosecond) {
  struct Case {
    const char* name;
    std::vector<long long> costs;
    long long expected;
  };
  // The stepped clock adds one nanosecond to each timed write.
  std::vector<long long> mostlyFast(200, 2999);
  mostlyFast[42] = 80000;  // one write in two hundred interrupted
  const Case cases[] = {
      {"fast port", {300}, 1000},
      {"steady 2 us port", {1999}, 2200},
      {"one slow write in two hundred", mostlyFast, 3300},
  };
  for (const Case& c : cases) {
    SteppedClock clock;
    ListedCostPort port(clock, c.costs);
    EXPECT_EQ(measureWritePace(port, clock), c.expected) << c.name;
    EXPECT_EQ(port.values, std::vector<std::uint8_t>(port.values.size(), 0)) << c.name;
    EXPECT_FALSE(port.values.empty());
  }
}

}  // namespace
