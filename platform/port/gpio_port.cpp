/*
 * Drives an LED on one GPIO line through a table of libgpiod calls. parseGpioLineName splits a
 * text into chip and offset, requestGpioLine opens that chip and claims the line, and makeGpioPort
 * wraps the claimed line in a port whose writes pass on bit 0. When a step of the claim fails, its
 * details go into a GpioFailure, which describeGpioFailure turns into a message. The port owns the
 * line and the line owns its chip, so destroying the port gives up both.
 */
#include "platform/port/gpio_port.h"

#include <gpiod.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/port/write_cost.h"

namespace {

constexpr const char* consumerName = "lumitakt";

class LibgpiodLine final : public GpioLine {
 public:
  LibgpiodLine(const GpiodCalls& calls, gpiod_chip* chip, gpiod_line* line)
      : calls_(calls), chip_(chip), line_(line) {}
  LibgpiodLine(const LibgpiodLine&) = delete;
  LibgpiodLine& operator=(const LibgpiodLine&) = delete;
  ~LibgpiodLine() override {
    // The line goes first: closing the chip frees its line objects, so line_ would dangle
    // afterwards.
    calls_.release(line_);
    calls_.closeChip(chip_);
  }
  void set(int value) noexcept override { calls_.setValue(line_, value); }

 private:
  // A copy of the table, so the line does not need the caller's table to outlive it.
  const GpiodCalls calls_;
  gpiod_chip* chip_;
  gpiod_line* line_;
};

class GpioPort final : public TimedWritePort {
 public:
  explicit GpioPort(std::unique_ptr<GpioLine> line) : line_(std::move(line)) {}
  GpioPort(const GpioPort&) = delete;
  GpioPort& operator=(const GpioPort&) = delete;
  // This body runs before line_ is destroyed, so the 0 is set while the line is still held.
  ~GpioPort() override { line_->set(0); }

  // The LED hangs on D0; the other data lines have no pin here.
  void write(std::uint8_t value) override { line_->set(value & 1); }
  void writeZeroFromSignal() noexcept override { line_->set(0); }

 private:
  std::unique_ptr<GpioLine> line_;
};

bool isDecimal(std::string_view text) {
  // An empty text holds no wrong character, so without this "gpiochip:17" would pass as a chip
  // with no number.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<GpioLineName> parseGpioLineName(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view chip = text.substr(0, colon);
  const std::string_view offset = text.substr(colon + 1);
  // The prefix is dropped for the check alone; the result keeps the chip as given.
  // "/dev/gpiochip0:17" leaves "gpiochip0" here, and the "0" after its first 8 characters must be
  // decimal.
  const std::string_view device = chip.starts_with("/dev/") ? chip.substr(5) : chip;
  if (!device.starts_with("gpiochip") || !isDecimal(device.substr(8)) || !isDecimal(offset))
    return std::nullopt;
  GpioLineName name{std::string(chip), 0};
  const auto [end, error] =
      std::from_chars(offset.data(), offset.data() + offset.size(), name.offset);
  // The digits are already checked, so what fails here is a number too large for unsigned int,
  // such as 4294967296 where that has 32 bits.
  if (error != std::errc{}) return std::nullopt;
  return name;
}

std::string describeGpioFailure(const GpioLineName& name, const GpioFailure& failure,
                                const RootCommandPhrasing& phrasing) {
  const std::string line = "line " + std::to_string(name.offset) + " of " + name.chip;
  const std::string reason = std::strerror(failure.error);
  // No group keeps root out: for root only the udev rule is left to suggest.
  const std::string group = joinGroupRemedy(phrasing, "gpio");
  const std::string remedy = (group.empty() ? "" : group + " or ") + "give the chip a udev rule";
  switch (failure.step) {
    case GpioFailure::Step::chip:
      if (failure.error == EACCES || failure.error == EPERM)
        return "lumitakt: cannot open the GPIO chip " + name.chip + ": " + reason + "; " + remedy +
               " that lets you use it";
      if (failure.error == ENOENT || failure.error == ENODEV || failure.error == ENOTTY)
        return "lumitakt: there is no GPIO chip " + name.chip + " (" + reason +
               "); gpiodetect (package gpiod) lists the chips";
      return "lumitakt: cannot open the GPIO chip " + name.chip + ": " + reason;
    case GpioFailure::Step::line:
      return "lumitakt: " + name.chip + " has no line " + std::to_string(name.offset) +
             " (it has " + std::to_string(failure.lines) + "); gpioinfo (package gpiod) lists them";
    case GpioFailure::Step::busy:
      return "lumitakt: " + line + " is in use by \"" + failure.consumer +
             "\"; choose a free line (gpioinfo lists them) or stop what holds it";
    case GpioFailure::Step::request:
      if (failure.error == EACCES || failure.error == EPERM)
        return "lumitakt: no permission to request " + line + ": " + reason + "; " + remedy;
      return "lumitakt: cannot request " + line + " as an output: " + reason;
  }
  return "lumitakt: cannot use " + line;
}

const GpiodCalls& libgpiodCalls() {
  static const GpiodCalls calls{
      gpiod_chip_open_lookup, gpiod_chip_num_lines, gpiod_chip_get_line,
      gpiod_line_is_used,     gpiod_line_consumer,  gpiod_line_request_output,
      gpiod_line_set_value,   gpiod_line_release,   gpiod_chip_close};
  return calls;
}

std::unique_ptr<GpioLine> requestGpioLine(const GpioLineName& name, GpioFailure& failure,
                                          const GpiodCalls& calls) {
  const auto fail = [&](GpioFailure::Step step) -> std::unique_ptr<GpioLine> {
    failure.step = step;
    failure.error = errno;
    return nullptr;
  };
  // Cleared so that a call that fails without setting errno does not report an error left from
  // earlier.
  errno = 0;
  gpiod_chip* chip = calls.openChip(name.chip.c_str());
  if (!chip) return fail(GpioFailure::Step::chip);
  const unsigned int lines = calls.lineCount(chip);
  gpiod_line* line = name.offset < lines ? calls.line(chip, name.offset) : nullptr;
  if (!line) {
    failure = {GpioFailure::Step::line, errno, "", lines};
    calls.closeChip(chip);
    return nullptr;
  }
  if (calls.inUse(line)) {
    const char* consumer = calls.consumer(line);
    // No call has failed here, so EBUSY is filled in by hand. The consumer's name is copied into
    // the failure before the chip closes, because libgpiod owns that text.
    failure = {GpioFailure::Step::busy, EBUSY, consumer ? consumer : "the kernel", lines};
    calls.closeChip(chip);
    return nullptr;
  }
  if (calls.requestOutput(line, consumerName, 0) != 0) {
    // errno is saved before closeChip, which may change it. No LibgpiodLine owns the chip yet, so
    // it has to be closed by hand.
    failure = {GpioFailure::Step::request, errno, "", lines};
    calls.closeChip(chip);
    return nullptr;
  }
  return std::make_unique<LibgpiodLine>(calls, chip, line);
}

std::unique_ptr<Port> makeGpioPort(std::unique_ptr<GpioLine> line) {
  auto port = std::make_unique<GpioPort>(std::move(line));
  port->timeWrites();
  return port;
}
