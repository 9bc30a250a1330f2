#include "platform/port/edge_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::vector<long long> timesOf(const std::vector<RecordedEdge>& edges) {
  std::vector<long long> times;
  for (const RecordedEdge& edge : edges) times.push_back(edge.nanoseconds);
  return times;
}

TEST(EdgeRing, RoomIsAPowerOfTwoAtLeastAsAsked) {
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 1}, {1, 1}, {3, 4}, {4, 4}, {1000, 1024}};
  for (const auto& [asked, room] : cases) EXPECT_EQ(EdgeRing(asked).capacity(), room) << asked;
}

// Taken in the order put, across the end of the room many times over, each edge once.
TEST(EdgeRing, GivesEveryEdgeOnceInOrderAcrossTheEndOfItsRoom) {
  EdgeRing ring(4);
  std::vector<RecordedEdge> taken;
  long long next = 0;
  for (int round = 0; round < 50; ++round) {
    const int count = 1 + round % 4;  // never more than the room
    for (int i = 0; i < count; ++i, ++next)
      ASSERT_TRUE(ring.put({next, static_cast<std::uint8_t>(next % 2)})) << next;
    ASSERT_EQ(ring.takeInto(taken), static_cast<std::size_t>(count)) << round;
  }
  std::vector<long long> expected;
  for (long long i = 0; i < next; ++i) expected.push_back(i);
  EXPECT_EQ(timesOf(taken), expected);
  for (const RecordedEdge& edge : taken) EXPECT_EQ(edge.value, edge.nanoseconds % 2);
  EXPECT_EQ(ring.lost(), 0);
  EXPECT_EQ(ring.takeInto(taken), 0u);
}

// Full, an edge is refused and counted, and the ones before it stay; taking frees the room.
TEST(EdgeRing, AFullRingCountsWhatItRefusesAndKeepsWhatItHolds) {
  EdgeRing ring(2);
  EXPECT_TRUE(ring.put({1, 1}));
  EXPECT_TRUE(ring.put({2, 0}));
  EXPECT_FALSE(ring.put({3, 1}));
  EXPECT_FALSE(ring.put({4, 0}));
  EXPECT_EQ(ring.lost(), 2);
  std::vector<RecordedEdge> taken;
  EXPECT_EQ(ring.takeInto(taken), 2u);
  EXPECT_EQ(timesOf(taken), (std::vector<long long>{1, 2}));
  EXPECT_TRUE(ring.put({5, 1}));
  EXPECT_EQ(ring.takeInto(taken), 1u);
  EXPECT_EQ(timesOf(taken), (std::vector<long long>{1, 2, 5}));
  EXPECT_EQ(ring.lost(), 2);
}

// A writer and a reader on two threads: whatever the two threads' pace, what the reader takes
// is what was put, in order, whole, and with what was lost it accounts for every edge.
TEST(EdgeRing, AWriterAndAReaderOnTwoThreadsAccountForEveryEdge) {
  constexpr long long edges = 200'000;
  EdgeRing ring(64);
  std::vector<long long> refused;
  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (long long i = 0; i < edges; ++i)
      if (!ring.put({i, static_cast<std::uint8_t>(i & 0xff)})) refused.push_back(i);
    done.store(true, std::memory_order_release);
  });
  std::vector<RecordedEdge> taken;
  while (!done.load(std::memory_order_acquire)) {
    ring.takeInto(taken);
    std::this_thread::yield();
  }
  writer.join();
  ring.takeInto(taken);
  EXPECT_EQ(static_cast<long long>(taken.size() + refused.size()), edges);
  EXPECT_EQ(ring.lost(), static_cast<long long>(refused.size()));
  // Taken and refused together are every edge, each once, the taken ones in order and whole.
  std::vector<bool> seen(edges, false);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    ASSERT_EQ(taken[i].value, taken[i].nanoseconds & 0xff) << i;
    if (i > 0) {
      ASSERT_GT(taken[i].nanoseconds, taken[i - 1].nanoseconds) << i;
    }
    seen[taken[i].nanoseconds] = true;
  }
  for (const long long i : refused) {
    ASSERT_FALSE(seen[i]) << i;
    seen[i] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

}  // namespace
