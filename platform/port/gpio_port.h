// The LED on a GPIO line, for single-board computers with no parallel port, through libgpiod
// (1.6). Used only when LUMITAKT_PORT names the line: an unknown pin may drive something else.
// The line is requested as an output at 0 under the consumer name "lumitakt", carries D0 of
// every write, and is left at 0 and released on every way out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/port/port.h"
#include "platform/port/root_command.h"

// "gpiochip0:17" or "/dev/gpiochip0:17": a chip's name or path, and a line offset on it.
struct GpioLineName {
  std::string chip;
  unsigned int offset = 0;
};

// The chip part must name a gpiochip device; nullopt for anything else.
std::optional<GpioLineName> parseGpioLineName(std::string_view text);

// Which step of taking the line failed, and why.
struct GpioFailure {
  enum class Step { chip, line, busy, request } step = Step::chip;
  int error = 0;
  std::string consumer;    // busy: who holds the line
  unsigned int lines = 0;  // line: how many the chip has
};

// One line: the reason and the remedy, its commands as `phrasing` has them.
std::string describeGpioFailure(const GpioLineName& name, const GpioFailure& failure,
                                const RootCommandPhrasing& phrasing);

// A line requested as an output. Tests stand in for it.
class GpioLine {
 public:
  virtual ~GpioLine() = default;
  // Safe in a signal handler: libgpiod sets a value with one ioctl and no allocation.
  virtual void set(int value) noexcept = 0;
};

struct gpiod_chip;
struct gpiod_line;

// The libgpiod calls that take and drive a line: libgpiod's own, or a test's stand-ins.
struct GpiodCalls {
  gpiod_chip* (*openChip)(const char* name);
  unsigned int (*lineCount)(gpiod_chip* chip);
  gpiod_line* (*line)(gpiod_chip* chip, unsigned int offset);
  bool (*inUse)(gpiod_line* line);
  const char* (*consumer)(gpiod_line* line);
  int (*requestOutput)(gpiod_line* line, const char* consumer, int initialValue);
  int (*setValue)(gpiod_line* line, int value);
  void (*release)(gpiod_line* line);
  void (*closeChip)(gpiod_chip* chip);
};
const GpiodCalls& libgpiodCalls();

// Opens the chip, checks the line, and requests it as an output at 0, so the LED is never lit
// before the program lights it; null, with `failure` filled in, when not.
std::unique_ptr<GpioLine> requestGpioLine(const GpioLineName& name, GpioFailure& failure,
                                          const GpiodCalls& calls = libgpiodCalls());

// The port on a requested line, its pace measured with writes of 0.
std::unique_ptr<Port> makeGpioPort(std::unique_ptr<GpioLine> line);
