#include <gtest/gtest.h>

#include "platform/port.h"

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

TEST(EmulatedPort, WithoutRecordingKeepsOnlyTheValue) {
  EmulatedPort port(0);
  port.write(1);
  EXPECT_EQ(port.value(), 1);
  EXPECT_TRUE(port.edges().empty());
}

TEST(EmulatedPort, ZeroFromASignalDropsTheLineButLeavesTheRecordAlone) {
  EmulatedPort port(0);
  port.startRecording(8);
  port.write(1);
  port.writeZeroFromSignal();
  EXPECT_EQ(port.value(), 0);
  ASSERT_EQ(port.edges().size(), 2u);
  port.write(0);  // the orderly end's own write of 0 is what the record keeps
  ASSERT_EQ(port.edges().size(), 3u);
  EXPECT_EQ(port.edges().back().value, 0);
}
