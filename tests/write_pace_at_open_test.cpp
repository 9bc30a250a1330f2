// The pace a real port gets when it opens: timed writes of 0 that a burst of slow ones cannot
// poison, and a bound beyond which the port is reported instead of used.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/port/write_pacer.h"

namespace {

constexpr long long millisecond = 1'000'000;

// Time that only the port's writes move, each by what `cost` says for its number (from 0).
class WriteTime final : public PaceClock, public Port {
 public:
  explicit WriteTime(std::function<long long(long long)> cost) : cost_(std::move(cost)) {}
  long long nanoseconds() override { return now; }
  void write(std::uint8_t value) override {
    now += cost_(static_cast<long long>(values.size()));
    values.push_back(value);
  }
  void writeZeroFromSignal() noexcept override {}
  long long paceNanoseconds() const override { return 0; }

  long long now = 0;
  std::vector<std::uint8_t> values;

 private:
  std::function<long long(long long)> cost_;
};

TEST(WritePaceAtOpen, SlowWritesAmongFastOnesDoNotSetThePace) {
  struct Case {
    const char* name;
    std::function<long long(long long)> cost;
    long long pace;
  };
  const Case cases[] = {
      {"a steady port of 2004 ns", [](long long) { return 2004; }, 2205},
      {"two slow writes in a hundred, 100 us each",
       [](long long n) { return n % 100 == 17 || n % 100 == 60 ? 100'000 : 2004; }, 2205},
      {"the first writes slow, a port waking up",
       [](long long n) { return n < 30 ? 14 * millisecond : 2004; }, 2205},
      // A second of it (357 writes), then some more in the next round, which averages fine.
      {"a fifth of the writes 14 ms while first timed",
       [](long long n) { return n < 400 && n % 5 == 0 ? 14 * millisecond : 2004; }, 2205},
      {"a write in fifty held up 9 us", [](long long n) { return n % 50 == 0 ? 11'004 : 2004; },
       2205},
      // Interrupts of a few microseconds, as often in the pulse trains: the tenth above the
      // usual write makes them up.
      {"a write in fifty interrupted for 3 us",
       [](long long n) { return n % 50 == 0 ? 5004 : 2004; }, 2205},
      // Its own spread, not only the usual write: the pace covers the slower of its speeds,
      // so it holds however the share of slow writes grows with the machine's load.
      {"a port of two speeds", [](long long n) { return n % 5 < 3 ? 1000 : 1800; }, 1980},
      {"a port of two speeds, one write in twelve slow",
       [](long long n) { return n % 12 == 0 ? 3000 : 1000; }, 1100},
      {"a fast port gets a microsecond", [](long long) { return 300; }, 1000},
  };
  for (const Case& c : cases) {
    WriteTime port(c.cost);
    EXPECT_EQ(measureWritePace(port, port), c.pace) << c.name;
    EXPECT_FALSE(port.values.empty()) << c.name;
    EXPECT_EQ(port.values, std::vector<std::uint8_t>(port.values.size(), 0)) << c.name;
  }
}

// Slow for good, not for a moment: three rounds of a second at the most, and a pace no port
// may have, so the port is reported within seconds instead of calibrating for hours.
TEST(WritePaceAtOpen, APortThatStaysSlowGetsItsMeanWriteWithinThreeSeconds) {
  struct Case {
    const char* name;
    std::function<long long(long long)> cost;
    long long pace;
    std::size_t writes;
  };
  const Case cases[] = {
      {"14 ms every write", [](long long) { return 14 * millisecond; }, 14 * millisecond, 3 * 72},
      {"a fifth of the writes 14 ms",
       [](long long n) { return n % 5 == 0 ? 14 * millisecond : 2004; }, 2'801'603, 1076},
      {"two writes in a hundred 14 ms",
       [](long long n) { return n % 100 == 17 || n % 100 == 60 ? 14 * millisecond : 2004; },
       281'963, 3 * 2000},
  };
  for (const Case& c : cases) {
    WriteTime port(c.cost);
    const long long pace = measureWritePace(port, port);
    EXPECT_EQ(pace, c.pace) << c.name;
    EXPECT_GT(pace, slowestPortPaceNanoseconds) << c.name;
    EXPECT_EQ(port.values.size(), c.writes) << c.name;
    EXPECT_LE(port.now, 3 * (1'000 * millisecond + 14 * millisecond)) << c.name;
  }
}

}  // namespace
