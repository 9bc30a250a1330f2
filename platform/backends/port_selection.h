// Chooses the port the LED hangs on from what the machine offers, with no settings: the ppdev
// device at 0x378; else, for root, direct I/O when the firmware lists a parallel port at
// 0x378 that no parport driver owns; else the emulated port.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/backends/ppdev_port.h"
#include "platform/port.h"

// What opening a port does to the machine. Tests stand in for it, so that nothing real is
// ever opened or written there.
class PortAccess {
 public:
  virtual ~PortAccess() = default;
  virtual std::unique_ptr<Port> openPpdev(const std::string& device, PpdevFailure& failure) = 0;
  virtual std::unique_ptr<Port> openDirectIo(int& error) = 0;
};

// The real machine's: openPpdevPort and openDirectIoPort.
PortAccess& systemPortAccess();

enum class PortKind { ppdev, directIo, emulated };

// What the machine under `root` (standing for "/": its proc/, sys/ and dev/) offers.
struct PortChoice {
  PortKind kind = PortKind::emulated;
  std::string device;  // ppdev: the /dev/parportN whose base address is 0x378
  std::string notice;  // emulated: one line saying why there is no port
};

PortChoice choosePort(const std::filesystem::path& root, bool runningAsRoot);

struct SelectedPort {
  std::unique_ptr<Port> port;  // null when a port exists but cannot be used
  std::string error;           // then: the device, the reason and the remedy, one line
  std::string notice;          // else: a line for standard error, or ""
};

SelectedPort selectPort(const std::filesystem::path& root, bool runningAsRoot, PortAccess& access);
