/*
 * Gains access to the data register before a port object exists, runs timeWrites on the new port
 * and hands it to the caller; the port gives the access back when destroyed.
 */
#include "platform/port/direct_io_port.h"

#include <sys/io.h>

#include <cerrno>

#include "platform/port/write_cost.h"

namespace {

class DirectIoPort final : public TimedWritePort {
 public:
  DirectIoPort() = default;
  DirectIoPort(const DirectIoPort&) = delete;
  DirectIoPort& operator=(const DirectIoPort&) = delete;

  ~DirectIoPort() override {
    // The 0 must go out first: once ioperm withdraws access, outb would fault.
    write(0);
    ioperm(lpt1DataRegister, 1, 0);
  }

  void write(std::uint8_t value) override { outb(value, lpt1DataRegister); }
  // A single I/O instruction, safe anywhere.
  void writeZeroFromSignal() noexcept override { outb(0, lpt1DataRegister); }
};

}  // namespace

std::unique_ptr<Port> openDirectIoPort(int& error) {
  if (ioperm(lpt1DataRegister, 1, 1) != 0) {
    error = errno;
    return nullptr;
  }
  auto port = std::make_unique<DirectIoPort>();
  port->timeWrites();
  return port;
}
