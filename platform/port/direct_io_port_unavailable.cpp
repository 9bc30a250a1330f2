// Direct I/O for CPUs without x86 port instructions (ARM and the rest): there is no I/O
// address 0x378 to write, so the request is refused as the kernel refuses a missing call.
#include <cerrno>

#include "platform/port/direct_io_port.h"

std::unique_ptr<Port> openDirectIoPort(int& error) {
  error = ENOSYS;
  return nullptr;
}
