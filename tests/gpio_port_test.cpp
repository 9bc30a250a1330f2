#include "platform/port/gpio_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

TEST(GpioLineName, TakesAChipNameOrPathAndALineOffset) {
  struct Case {
    const char* text;
    bool valid;
    const char* chip;
    unsigned int offset;
  };
  // The chip is kept as written, with or without /dev/, but another directory or a chip without a
  // number is refused. The offset must be all digits and fit an unsigned int, which 99999999999
  // does not.
  const Case cases[] = {
      {"gpiochip0:17", true, "gpiochip0", 17},
      {"/dev/gpiochip4:0", true, "/dev/gpiochip4", 0},
      {"gpiochip12:203", true, "gpiochip12", 203},
      {"gpiochip0", false, "", 0},
      {"gpiochip0:", false, "", 0},
      {"gpiochip0:-1", false, "", 0},
      {"gpiochip0:1x", false, "", 0},
      {"gpiochip:17", false, "", 0},
      {"/dev/parport0:1", false, "", 0},
      {"/tmp/gpiochip0:1", false, "", 0},
      {"gpiochip0:99999999999", false, "", 0},
  };
  for (const Case& c : cases) {
    const auto name = parseGpioLineName(c.text);
    // Stops the test on a mismatch, so the fields are read only from a name that was parsed;
    // refused cases leave their last two fields unchecked.
    ASSERT_EQ(name.has_value(), c.valid) << c.text;
    if (!name) continue;
    EXPECT_EQ(name->chip, c.chip) << c.text;
    EXPECT_EQ(name->offset, c.offset) << c.text;
  }
}

TEST(GpioFailure, SaysTheReasonAndTheRemedy) {
  const GpioLineName name{"gpiochip0", 17};
  struct Case {
    GpioFailure failure;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {{GpioFailure::Step::chip, ENOENT, "", 0}, {"no GPIO chip gpiochip0", "gpiodetect"}},
      {{GpioFailure::Step::chip, EACCES, "", 0}, {"Permission denied", "gpio group", "udev rule"}},
      {{GpioFailure::Step::line, EINVAL, "", 16}, {"gpiochip0 has no line 17", "it has 16"}},
      {{GpioFailure::Step::busy, EBUSY, "spi0 CS1", 54},
       {"line 17 of gpiochip0", "in use by \"spi0 CS1\"", "free line"}},
      {{GpioFailure::Step::request, EPERM, "", 54}, {"no permission", "gpio group"}},
  };
  // Not root, sudo available, and the user's name.
  const RootCommandPhrasing withSudo{false, true, "strobe"};
  for (const Case& c : cases) {
    const std::string message = describeGpioFailure(name, c.failure, withSudo);
    EXPECT_TRUE(message.starts_with("lumitakt: ")) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    for (const std::string& part : c.says)
      EXPECT_NE(message.find(part), std::string::npos) << message << " lacks " << part;
  }
}

// The group's remedy as the user can carry it out: after sudo, as root where there is none;
// for root only the udev rule, no group keeping root out.
TEST(GpioFailure, TheGroupRemedyIsPhrasedForWhoReadsIt) {
  const GpioLineName name{"gpiochip0", 17};
  const GpioFailure denied{GpioFailure::Step::chip, EACCES, "", 0};
  const std::string start = "lumitakt: cannot open the GPIO chip gpiochip0: Permission denied; ";
  // With sudo the command runs from the user's own shell, so $USER expands to the right name.
  EXPECT_EQ(describeGpioFailure(name, denied, {false, true, "strobe"}),
            start +
                "add your user to the gpio group: sudo usermod -aG gpio $USER, then log in again "
                "or give the chip a udev rule that lets you use it");
  // Without sudo the name is spelled out, since $USER in a root shell may well be root.
  EXPECT_EQ(describeGpioFailure(name, denied, {false, false, "strobe"}),
            start +
                "add your user to the gpio group (as root: usermod -aG gpio strobe), then log in "
                "again or give the chip a udev rule that lets you use it");
  EXPECT_EQ(describeGpioFailure(name, denied, {true, true, "root"}),
            start + "give the chip a udev rule that lets you use it");
}

TEST(GpioLine, AChipThatIsNotThereIsReportedAsSuch) {
  GpioFailure failure;
  // Failure comes back as a null line, with the step and errno in the second argument.
  EXPECT_EQ(requestGpioLine({"/nonexistent/gpiochip9", 0}, failure), nullptr);
  EXPECT_EQ(failure.step, GpioFailure::Step::chip);
  EXPECT_EQ(failure.error, ENOENT);
}

// Keeps what the port set the line to, and whether the line is still held.
struct LineLog {
  std::vector<int> values;
  bool released = false;
};

// The port owns and destroys its line, so the record lives outside in a LineLog, which must
// outlive the port because the destructor still writes to it.
class FakeLine final : public GpioLine {
 public:
  explicit FakeLine(LineLog& log) : log_(log) {}
  ~FakeLine() override { log_.released = true; }
  void set(int value) noexcept override { log_.values.push_back(value); }

 private:
  LineLog& log_;
};

TEST(GpioPort, CarriesD0AndLeavesTheLineAtZeroAndReleased) {
  LineLog log;
  {
    std::unique_ptr<Port> port = makeGpioPort(std::make_unique<FakeLine>(log));
    // A write is timed with writes of 0, so the LED stays dark while the port opens.
    ASSERT_FALSE(log.values.empty());
    // Compared with zeros of the same count, so the number of timing writes is free to change.
    EXPECT_EQ(log.values, std::vector<int>(log.values.size(), 0));
    EXPECT_GT(port->writeNanoseconds(), 0);
    // Drops the timing writes, leaving only the calls below to be compared.
    log.values.clear();
    port->write(1);
    port->write(0);
    port->write(1);
    port->writeZeroFromSignal();
    // Ends on 1, so the 0 found after the scope can only come from destroying the port.
    port->write(1);
    EXPECT_EQ(log.values, (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_FALSE(log.released);
  }
  EXPECT_EQ(log.values.back(), 0);
  EXPECT_TRUE(log.released);
}

// A chip of one line standing in for libgpiod: what the request asked for, and every value
// set on the line, in order.
struct StandInChip {
  // Static because the captureless lambdas in the table have no object through which to reach
  // their state; a test has to clear the calls itself.
  static inline std::vector<std::string> calls;
  static inline int initialValue = -1;
  static inline std::string consumer;
  // The handles only need to be non-null and are never read through here: the lambdas ignore them.
  static gpiod_chip* chip() { return reinterpret_cast<gpiod_chip*>(&calls); }
  static gpiod_line* line() { return reinterpret_cast<gpiod_line*>(&initialValue); }
  // Entries go by position: open, line count, get line, in use, consumer, request output, set
  // value, release, close. The one line is free, so a request for offset 0 succeeds.
  static constexpr GpiodCalls gpiod{
      [](const char*) { return chip(); },
      [](gpiod_chip*) { return 1u; },
      [](gpiod_chip*, unsigned int) { return line(); },
      [](gpiod_line*) { return false; },
      [](gpiod_line*) -> const char* { return nullptr; },
      [](gpiod_line*, const char* name, int value) {
        calls.push_back("request " + std::to_string(value));
        initialValue = value;
        consumer = name;
        return 0;
      },
      [](gpiod_line*, int value) {
        calls.push_back("set " + std::to_string(value));
        return 0;
      },
      [](gpiod_line*) { calls.push_back("release"); },
      [](gpiod_chip*) { calls.push_back("close"); },
  };
};

// Requested at 0, never at 1 even for a moment; a write is timed with writes of 0; and
// the line is left at 0, released, and the chip closed.
TEST(GpioLine, IsRequestedAsAnOutputAtZeroAndLeftAtZero) {
  StandInChip::calls.clear();
  GpioFailure failure;
  {
    std::unique_ptr<GpioLine> line = requestGpioLine({"gpiochip0", 0}, failure, StandInChip::gpiod);
    ASSERT_NE(line, nullptr);
    // The request alone carries the 0; no separate set follows it that would leave a moment at
    // another level.
    EXPECT_EQ(StandInChip::calls, std::vector<std::string>{"request 0"});
    EXPECT_EQ(StandInChip::consumer, "lumitakt");
    std::unique_ptr<Port> port = makeGpioPort(std::move(line));
    // Starts at 1 because entry 0 is the request; the others were made while the port timed its
    // writes.
    for (std::size_t i = 1; i < StandInChip::calls.size(); ++i)
      EXPECT_EQ(StandInChip::calls[i], "set 0") << i;
    // Replaces the record with a marker, so the timing writes stay out of the final comparison.
    StandInChip::calls.assign({"open"});
    port->write(1);
  }
  // The last three entries come from destroying the port: the line is set to 0 while still held,
  // then released, and only then is its chip closed.
  EXPECT_EQ(StandInChip::calls,
            (std::vector<std::string>{"open", "set 1", "set 0", "release", "close"}));
}

// A chip of four lines standing in for libgpiod, each call it takes in order; line 2 is held
// by another consumer.
struct FourLineChip {
  static inline std::vector<std::string> calls;
  static gpiod_chip* chip() { return reinterpret_cast<gpiod_chip*>(&calls); }
  static inline int lines[4];
  static gpiod_line* line(unsigned int offset) {
    return reinterpret_cast<gpiod_line*>(&lines[offset % 4]);
  }
  static unsigned int offsetOf(gpiod_line* line) {
    return static_cast<unsigned int>(reinterpret_cast<int*>(line) - lines);
  }
  static constexpr GpiodCalls gpiod{
      [](const char*) {
        calls.push_back("open");
        return chip();
      },
      [](gpiod_chip*) {
        calls.push_back("count");
        return 4u;
      },
      // As libgpiod would not: a line beyond the count, so asking for one shows.
      [](gpiod_chip*, unsigned int offset) {
        calls.push_back("line " + std::to_string(offset));
        return line(offset);
      },
      [](gpiod_line* line) {
        calls.push_back("in use " + std::to_string(offsetOf(line)));
        return offsetOf(line) == 2;
      },
      [](gpiod_line*) -> const char* { return "heartbeat"; },
      [](gpiod_line* line, const char*, int) {
        calls.push_back("request " + std::to_string(offsetOf(line)));
        errno = EPERM;
        return -1;
      },
      [](gpiod_line*, int) { return 0; },
      [](gpiod_line*) { calls.push_back("release"); },
      [](gpiod_chip*) { calls.push_back("close"); },
  };
};

// A line that cannot be had leaves nothing open: the chip is closed, once, and a line the
// chip does not have is not even asked for.
TEST(GpioLine, EveryRefusalClosesTheChipOnce) {
  struct Case {
    unsigned int offset;
    GpioFailure::Step step;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {4, GpioFailure::Step::line, {"open", "count", "close"}},
      {7, GpioFailure::Step::line, {"open", "count", "close"}},
      {2, GpioFailure::Step::busy, {"open", "count", "line 2", "in use 2", "close"}},
      {3,
       GpioFailure::Step::request,
       {"open", "count", "line 3", "in use 3", "request 3", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    FourLineChip::calls.clear();
    GpioFailure failure;
    EXPECT_EQ(requestGpioLine({"gpiochip0", c.offset}, failure, FourLineChip::gpiod), nullptr);
    EXPECT_EQ(FourLineChip::calls, c.calls);
    EXPECT_EQ(failure.step, c.step);
    EXPECT_EQ(failure.lines, 4u);
  }
  FourLineChip::calls.clear();
  GpioFailure busy;
  requestGpioLine({"gpiochip0", 2}, busy, FourLineChip::gpiod);
  EXPECT_EQ(busy.consumer, "heartbeat");
  EXPECT_EQ(busy.error, EBUSY);
}

}  // namespace
