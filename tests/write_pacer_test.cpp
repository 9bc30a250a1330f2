#include "platform/write_pacer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

TEST(WritePacer, ALateWriteDoesNotWaitAndTheNextOnesMakeUpTheTime) {
  SteppedClock clock;
  CostlyPort port(clock, 0);
  WritePacer pacer(clock, pace);
  pacer.write(port, 1);  // deadline 1000
  clock.now += 2500;     // taken away before the next write
  const int readsBefore = clock.reads;
  pacer.write(port, 1);  // deadline 2000, already passed
  pacer.write(port, 1);  // deadline 3000, already passed
  EXPECT_EQ(clock.reads - readsBefore, 2) << "late writes read the clock once and go on";
  pacer.write(port, 1);  // deadline 4000: waits again
  EXPECT_EQ(clock.now, 4001) << "four writes, four paces, the lost time made up";
}

TEST(WritePacer, AChainFurtherBehindThanTheBoundStartsAfresh) {
  struct Case {
    long long behind;          // how far past its deadline the chain is after the gap
    long long expectedWaited;  // by the two writes after the gap, beyond their clock readings
  };
  const Case cases[] = {
      // Within the bound: no wait at all, the chain is still catching up.
      {WritePacer::restartBehindNanoseconds - 5000, 0},
      // Beyond it: the first write goes on at once, the next waits a full pace from there.
      {WritePacer::restartBehindNanoseconds + 5000, pace - 1},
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
