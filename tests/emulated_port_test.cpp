#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/port/port.h"

TEST(EmulatedPort, RecordsEveryChangeOfValueOnceInOrder) {
  EmulatedPort port(1000);
  port.startRecording(16);
  for (std::uint8_t value : {1, 1, 0, 0, 0, 1, 0}) port.write(value);
  const auto& edges = port.edges();
  ASSERT_EQ(edges.size(), 5u);  // the starting value, then 1, 0, 1, 0
  const std::uint8_t expected[] = {0, 1, 0, 1, 0};
  for (std::size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(edges[i].value, expected[i]) << i;
  for (std::size_t i = 1; i < edges.size(); ++i)
    EXPECT_GE(edges[i].nanoseconds, edges[i - 1].nanoseconds) << i;
  EXPECT_EQ(port.writes(), 7);
  EXPECT_EQ(port.value(), 0);
}

// More changes between two readings than the room set aside: the record says so rather than
// pass for whole.
TEST(EmulatedPort, ItsOwnRecordOverflowingThrowsRatherThanComeShort) {
  EmulatedPort port(0);
  port.startRecording(4);
  for (std::uint8_t value : {1, 0, 1}) port.write(value);
  EXPECT_EQ(port.edges().size(), 4u);
  for (std::uint8_t value : {0, 1, 0, 1, 0}) port.write(value);
  EXPECT_THROW(port.edges(), std::length_error);
}

TEST(EmulatedPort, WithoutRecordingKeepsOnlyTheValue) {
  EmulatedPort port(0);
  port.write(1);
  EXPECT_EQ(port.value(), 1);
  EXPECT_TRUE(port.edges().empty());
}

// What the line did: a zero from a signal handler is in the record at its time, once, and the
// write after it changes the line again. The handler itself never touches the record.
TEST(EmulatedPort, ZeroFromASignalIsInTheRecordAsTheLineDidIt) {
  struct Case {
    const char* name;
    std::vector<int> steps;  // a value to write, or -1 for a zero from a signal handler
    std::vector<std::uint8_t> recorded;
  };
  const Case cases[] = {
      {"lit, stopped, lit again", {1, -1, 1, 1}, {0, 1, 0, 1}},
      {"two signals without a write between", {1, -1, -1, 1}, {0, 1, 0, 1}},
      {"a signal while dark changes nothing", {1, 0, -1, 0}, {0, 1, 0}},
      {"the orderly end after it", {1, 1, -1, 1, 0}, {0, 1, 0, 1, 0}},
      {"the last thing before the record is read", {1, -1}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    EmulatedPort port(0);
    port.startRecording(8);
    const auto* room = port.edges().data();
    for (int step : c.steps) {
      if (step < 0) {
        port.writeZeroFromSignal();
        EXPECT_EQ(port.value(), 0) << c.name;
      } else {
        port.write(static_cast<std::uint8_t>(step));
      }
    }
    const auto& edges = port.edges();
    std::vector<std::uint8_t> values;
    for (const auto& edge : edges) values.push_back(edge.value);
    EXPECT_EQ(values, c.recorded) << c.name;
    for (std::size_t i = 1; i < edges.size(); ++i)
      EXPECT_GE(edges[i].nanoseconds, edges[i - 1].nanoseconds) << c.name << ", edge " << i;
    EXPECT_EQ(edges.data(), room) << c.name;
  }
}

// Into a ring that a reader empties now and then, with room for little more than what comes
// between two readings: the reader gets every change, in order, however long the run, and
// none is lost.
TEST(EmulatedPort, ARingTakenBetweenPeriodsGetsEveryChangeInOrder) {
  EmulatedPort port(0);
  EdgeRing ring(4);
  port.recordInto(ring);
  std::vector<EmulatedPort::Edge> taken;
  for (int period = 0; period < 100'000; ++period) {
    for (std::uint8_t value : {1, 1, 0, 0}) port.write(value);
    ring.takeInto(taken);
  }
  EXPECT_EQ(ring.lost(), 0);
  ASSERT_EQ(taken.size(), 1u + 2 * 100'000);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    ASSERT_EQ(taken[i].value, i % 2) << i;
    if (i > 0) {
      ASSERT_GE(taken[i].nanoseconds, taken[i - 1].nanoseconds) << i;
    }
  }
}

// A zero from a signal handler after the last write is in the ring once the writing thread
// takes it in, as the headless trace does at the end of a run.
TEST(EmulatedPort, ASignalZeroAfterTheLastWriteReachesTheRingWhenTakenIn) {
  EmulatedPort port(0);
  EdgeRing ring(8);
  port.recordInto(ring);
  port.write(1);
  port.writeZeroFromSignal();
  std::vector<EmulatedPort::Edge> taken;
  ring.takeInto(taken);
  EXPECT_EQ(taken.size(), 2u);  // the handler left the ring alone
  port.takeSignalZero();
  ring.takeInto(taken);
  std::vector<std::uint8_t> values;
  for (const auto& edge : taken) values.push_back(edge.value);
  EXPECT_EQ(values, (std::vector<std::uint8_t>{0, 1, 0}));
  EXPECT_GE(taken[2].nanoseconds, taken[1].nanoseconds);
}
