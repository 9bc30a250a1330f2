// Chooses the port the LED hangs on from what the machine offers: the ppdev device at 0x378;
// else the lowest-numbered port the parport driver registered, wherever a card put it; else,
// for root, direct I/O when the firmware lists a parallel port at 0x378 that no parport
// driver owns; else the emulated port. LUMITAKT_PORT can name the port instead.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/port/port.h"
#include "platform/port/port_request.h"
#include "platform/port/ppdev_port.h"

// What opening a port does to the machine. Tests stand in for it, so that nothing real is
// ever opened or written there.
class PortAccess {
 public:
  virtual ~PortAccess() = default;
  virtual std::unique_ptr<Port> openPpdev(const std::string& device, PpdevFailure& failure) = 0;
  virtual std::unique_ptr<Port> openDirectIo(int& error) = 0;
  virtual std::unique_ptr<Port> openGpio(const GpioLineName& line, GpioFailure& failure) = 0;
};

// The real machine's: openPpdevPort, openDirectIoPort, and a requested GPIO line's port.
PortAccess& systemPortAccess();

enum class PortKind { ppdev, directIo, gpio, emulated };

// What the machine under `root` (standing for "/": its proc/, sys/ and dev/) offers for the
// request.
struct PortChoice {
  PortKind kind = PortKind::emulated;
  std::string device;       // ppdev: the /dev/parportN to open
  std::string notice;       // a line for standard error, or "": which port, or why there is none
  std::string error;        // when the request names what is not there: the reason and the remedy
  GpioLineName gpioLine{};  // gpio: the line to request
};

PortChoice choosePort(const std::filesystem::path& root, bool runningAsRoot,
                      const PortRequest& request);

struct SelectedPort {
  std::unique_ptr<Port> port;  // null when a port exists but cannot be used
  std::string error;           // then: the device, the reason and the remedy, one line
  std::string notice;          // else: a line for standard error, or ""
};

// `lumitaktPort` is LUMITAKT_PORT's value, null when it is not set.
SelectedPort selectPort(const std::filesystem::path& root, bool runningAsRoot, PortAccess& access,
                        const char* lumitaktPort);
