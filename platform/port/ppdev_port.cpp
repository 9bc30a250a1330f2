/*
 * Opens a ppdev device, claims it and drives its data lines with one ioctl per byte. PPEXCL has to
 * come before PPCLAIM, and the claim before any write, the timed ones included.
 */
#include "platform/port/ppdev_port.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/port/write_cost.h"

namespace {

class PpdevPort final : public TimedWritePort {
 public:
  explicit PpdevPort(int descriptor) : descriptor_(descriptor) {}
  // Not copyable, because a second owner would release and close the same descriptor again.
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  ~PpdevPort() override {
    // The zero goes out while the claim still holds, so the LED is left dark.
    write(0);
    ioctl(descriptor_, PPRELEASE);
    close(descriptor_);
  }

  // One ioctl per write: the driver puts the byte on the data lines at once.
  void write(std::uint8_t value) override {
    unsigned char data = value;
    ioctl(descriptor_, PPWDATA, &data);
  }

  // ioctl is a plain system call, safe in a signal handler.
  void writeZeroFromSignal() noexcept override {
    unsigned char zero = 0;
    ioctl(descriptor_, PPWDATA, &zero);
  }

 private:
  int descriptor_;
};

}  // namespace

std::unique_ptr<Port> openPpdevPort(const std::string& device, PpdevFailure& failure) {
  const int descriptor = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0) {
    failure = {PpdevFailure::Step::open, errno};
    return nullptr;
  }
  const auto fail = [&](PpdevFailure::Step step) -> std::unique_ptr<Port> {
    // errno is saved before close, which may change it.
    failure = {step, errno};
    close(descriptor);
    return nullptr;
  };
  if (ioctl(descriptor, PPEXCL) != 0) return fail(PpdevFailure::Step::exclusive);
  if (ioctl(descriptor, PPCLAIM) != 0) return fail(PpdevFailure::Step::claim);
  auto port = std::make_unique<PpdevPort>(descriptor);
  port->timeWrites();
  return port;
}
