#include "platform/backends/gpio_port.h"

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
  for (const Case& c : cases) {
    const std::string message = describeGpioFailure(name, c.failure);
    EXPECT_TRUE(message.starts_with("lumitakt: ")) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    for (const std::string& part : c.says)
      EXPECT_NE(message.find(part), std::string::npos) << message << " lacks " << part;
  }
}

TEST(GpioLine, AChipThatIsNotThereIsReportedAsSuch) {
  GpioFailure failure;
  EXPECT_EQ(requestGpioLine({"/nonexistent/gpiochip9", 0}, failure), nullptr);
  EXPECT_EQ(failure.step, GpioFailure::Step::chip);
  EXPECT_EQ(failure.error, ENOENT);
}

// Keeps what the port set the line to, and whether the line is still held.
struct LineLog {
  std::vector<int> values;
  bool released = false;
};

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
    // The pace is measured with writes of 0, so the LED stays dark while the port opens.
    ASSERT_FALSE(log.values.empty());
    EXPECT_EQ(log.values, std::vector<int>(log.values.size(), 0));
    EXPECT_GE(port->paceNanoseconds(), 1000);
    log.values.clear();
    port->write(1);
    port->write(0);
    port->write(1);
    port->writeZeroFromSignal();
    port->write(1);
    EXPECT_EQ(log.values, (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_FALSE(log.released);
  }
  EXPECT_EQ(log.values.back(), 0);
  EXPECT_TRUE(log.released);
}

}  // namespace
