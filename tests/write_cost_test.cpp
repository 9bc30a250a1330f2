#include "platform/port/write_cost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "tests/fixture_edge_clock.h"

namespace {

constexpr long long us = 1'000;

// A port whose writes take the given times on the fixture clock, in turn, the last one again
// once they run out.
class CostedWritePort final : public Port {
 public:
  CostedWritePort(FixtureEdgeClock& clock, std::vector<long long> costs)
      : clock_(clock), costs_(std::move(costs)) {}
  void write(std::uint8_t value) override {
    values.push_back(value);
    clock_.time += costs_[std::min(values.size(), costs_.size()) - 1];
  }
  void writeZeroFromSignal() noexcept override {}
  long long writeNanoseconds() const override { return 0; }

  std::vector<std::uint8_t> values;

 private:
  FixtureEdgeClock& clock_;
  std::vector<long long> costs_;
};

// `count` writes of `cost` each.
std::vector<long long> writesOf(std::size_t count, long long cost) {
  return std::vector<long long>(count, cost);
}

std::vector<long long> joined(std::initializer_list<std::vector<long long>> parts) {
  std::vector<long long> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each write is timed alone and the typical one counts: neither a burst of slow writes nor a
// few quick ones moves it. The shortest would take a port for faster than it is; a total, or
// a mean, would take one whose writes stalled for a moment for too slow to flash at all.
TEST(WriteCost, IsTheTypicalWriteTimedAloneWithinASecond) {
  struct Case {
    const char* name;
    std::vector<long long> costs;
    long long typical;
    std::size_t writes;
  };
  const Case cases[] = {
      {"a burst of 500 us and a few of 0.2 us among writes of 1 us",
       joined({writesOf(60, us), writesOf(40, 500 * us), writesOf(90, us), writesOf(10, us / 5)}),
       us, 200},
      {"writes of 0.2 us after a few of 1 us", joined({writesOf(5, us), writesOf(195, us / 5)}),
       us / 5, 200},
      {"writes of 300 ms: as many as a second takes", writesOf(200, 300'000 * us), 300'000 * us, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureEdgeClock clock;
    clock.readNanoseconds = 0;  // each write then takes exactly its cost
    CostedWritePort port(clock, c.costs);
    EXPECT_EQ(measureWriteNanoseconds(port, clock), c.typical);
    EXPECT_EQ(port.values.size(), c.writes);
    // Writes of 0 only: the LED stays dark while the port opens.
    EXPECT_EQ(port.values, std::vector<std::uint8_t>(port.values.size(), 0));
  }
}

}  // namespace
