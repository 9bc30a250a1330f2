/*
 * Opens both ends of a pseudo-terminal and starts a thread that discards what arrives at the
 * controller end. A step that fails leaves its reason in error_ and no thread running.
 */
#include "bench/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

PseudoTerminal::PseudoTerminal(int rows, int columns) {
  controller_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) {
    error_ = std::string("no pseudo-terminal: ") + std::strerror(errno);
    return;
  }
  const char* name = ptsname(controller_);
  terminal_ = name ? open(name, O_RDWR | O_NOCTTY) : -1;
  if (terminal_ < 0) {
    error_ = std::string("cannot open the pseudo-terminal: ") + std::strerror(errno);
    return;
  }
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(terminal_, TIOCSWINSZ, &size);
  drainer_ = std::thread([this] { drain(); });
}

PseudoTerminal::~PseudoTerminal() {
  stopping_ = true;
  // The thread goes before the descriptors are closed, since drain() still polls controller_. It
  // is not joinable if the constructor gave up early.
  if (drainer_.joinable()) drainer_.join();
  if (terminal_ >= 0) close(terminal_);
  if (controller_ >= 0) close(controller_);
}

void PseudoTerminal::drain() {
  char buffer[65536];
  while (!stopping_) {
    pollfd readable{controller_, POLLIN, 0};
    // The 20 ms timeout bounds how long an idle thread takes to notice stopping_.
    if (poll(&readable, 1, 20) > 0 && read(controller_, buffer, sizeof buffer) < 0 &&
        errno != EINTR && errno != EAGAIN)
      return;
  }
}
