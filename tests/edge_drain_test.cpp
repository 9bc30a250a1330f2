#include "platform/port/edge_drain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/headless_front_end.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "tests/fixture_edge_clock.h"

namespace {

// Put just before finish or long before it, spread over many of the drain's periods or all at
// once: every edge arrives, once, in order, by the time finish returns.
TEST(EdgeDrain, EveryEdgePutBeforeFinishArrivesInOrder) {
  struct Case {
    const char* name;
    long long periodNanoseconds;
    int batches;
    std::chrono::microseconds between;
  };
  const Case cases[] = {
      {"all at once, just before finish", 50'000'000, 1, {}},
      {"in batches over many periods", 200'000, 40, std::chrono::microseconds(500)},
      {"the last batch just before finish", 1'000'000, 3, {}}};
  for (const Case& c : cases) {
    EdgeRing ring(1 << 12);
    std::vector<RecordedEdge> arrived;
    int handOvers = 0;
    EdgeDrain drain(
        ring,
        [&](const std::vector<RecordedEdge>& edges) {
          arrived.insert(arrived.end(), edges.begin(), edges.end());
          ++handOvers;
        },
        c.periodNanoseconds);
    long long next = 0;
    for (int batch = 0; batch < c.batches; ++batch) {
      for (int i = 0; i < 50; ++i, ++next) ASSERT_TRUE(ring.put({next, 1})) << c.name;
      std::this_thread::sleep_for(c.between);
    }
    drain.finish();
    ASSERT_EQ(arrived.size(), static_cast<std::size_t>(next)) << c.name;
    for (long long i = 0; i < next; ++i) ASSERT_EQ(arrived[i].nanoseconds, i) << c.name;
    EXPECT_GE(handOvers, 1) << c.name;
    EXPECT_EQ(ring.lost(), 0) << c.name;
  }
}

// The same pulse train, with the port traced through a ring that a drain empties as it runs,
// and untraced: on the same fixture clock the engine sleeps to the same deadlines and writes
// at the same times, and the trace holds exactly the changes of value it wrote, lateness,
// catching up and a signal's zero among them.
TEST(EdgeDrain, ATracedTrainHasTheUntracedEnginesEdges) {
  // Returns when the signal's zero came.
  const auto train = [](FixtureEdgeClock& clock, Port& port) {
    long long signalAt = 0;
    Screen screen;
    HeadlessFrontEnd frontEnd({});
    KeyQueue keys;
    SequenceClock seconds({0.0, 1.5});
    Machine machine{&screen, &frontEnd, &keys, &seconds, &port};
    machine.edgeClock = &clock;
    installMachine(machine);
    for (int period = 0; period < 500; ++period) {
      if (period % 7 == 3) clock.lateWakes.push_back(3'000'000);  // a wake-up 3 ms late
      if (period % 11 == 5) clock.lateWakes.push_back(150'000);
      holdDataPort(1, PhaseLength::ofNanoseconds(400'000));
      if (period == 250) {  // as a handler would, mid-flash
        signalAt = clock.time;
        port.writeZeroFromSignal();
      }
      holdDataPort(0, PhaseLength::ofNanoseconds(1'600'000));
    }
    holdDataPort(0, PhaseLength{});
    return signalAt;
  };

  FixtureEdgeClock untracedClock;
  TimedRecordingPort untraced{untracedClock};
  const long long signalAt = train(untracedClock, untraced);

  FixtureEdgeClock tracedClock;
  EmulatedPort traced(0, [&tracedClock] { return tracedClock.time; });
  const long long start = tracedClock.time;
  EdgeRing ring(1 << 12);
  std::vector<RecordedEdge> trace;
  EdgeDrain drain(
      ring,
      [&](const std::vector<RecordedEdge>& edges) {
        trace.insert(trace.end(), edges.begin(), edges.end());
      },
      100'000);
  traced.recordInto(ring);
  EXPECT_EQ(train(tracedClock, traced), signalAt);
  traced.takeSignalZero();
  drain.finish();

  EXPECT_EQ(tracedClock.sleeps, untracedClock.sleeps);
  EXPECT_EQ(tracedClock.time, untracedClock.time);
  EXPECT_EQ(ring.lost(), 0);
  // What the line did untraced: the value held at first, then each change, and the signal's
  // zero at its time, which ends the flash that the write after it would have ended.
  std::vector<TimedRecordingPort::Write> changes{{start, 0}};
  std::uint8_t level = 0;
  for (std::size_t i = 0; i < untraced.writes.size(); ++i) {
    const TimedRecordingPort::Write& write = untraced.writes[i];
    if (i == 2 * 250 + 1) {
      changes.push_back({signalAt, 0});
      level = 0;
    }
    if (write.value != level) changes.push_back(write);
    level = write.value;
  }
  std::vector<TimedRecordingPort::Write> recorded;
  for (const RecordedEdge& edge : trace) recorded.push_back({edge.nanoseconds + start, edge.value});
  EXPECT_EQ(recorded, changes);
  EXPECT_GT(recorded.size(), 1000u);
}

}  // namespace
