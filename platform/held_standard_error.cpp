/*
 * Swaps descriptor 2 for a memory file and later swaps it back, with or without copying out what
 * gathered there. held_ carries the state: -1 when nothing is held, so a repeated hold or end does
 * nothing.
 */
#include "platform/held_standard_error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Compares device numbers, so descriptors opened separately on one device match; a pipe or regular
// file does not.
bool sameTerminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

void writeAll(int fd, const char* bytes, ssize_t count) noexcept {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, static_cast<std::size_t>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= written;
  }
}

}  // namespace

void HeldStandardError::hold(int terminalFd) noexcept {
  if (sameTerminal(STDERR_FILENO, terminalFd)) hold();
}

void HeldStandardError::hold() noexcept {
  if (held_ >= 0) return;
  std::fflush(stderr);
  const int held = memfd_create("lumitakt-standard-error", MFD_CLOEXEC);
  if (held < 0) return;
  // The minimum of 3 keeps the copy off descriptors 0 to 2 even when one of them is closed.
  const int standardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (standardError < 0 || dup2(held, STDERR_FILENO) < 0) {
    if (standardError >= 0) close(standardError);
    close(held);
    return;
  }
  standardError_ = standardError;
  held_ = held;
}

void HeldStandardError::release() noexcept {
  end(true);
}

void HeldStandardError::drop() noexcept {
  end(false);
}

void HeldStandardError::end(bool writeHeld) noexcept {
  if (held_ < 0) return;
  // Comes first, or the copy below would go back into the memory file.
  dup2(standardError_, STDERR_FILENO);
  char buffer[4096];
  // Writes through descriptor 2 moved the offset it shared with held_, so reading needs a rewind.
  if (writeHeld && lseek(held_, 0, SEEK_SET) == 0) {
    ssize_t count;
    while ((count = read(held_, buffer, sizeof buffer)) > 0) writeAll(STDERR_FILENO, buffer, count);
  }
  close(held_);
  close(standardError_);
  held_ = standardError_ = -1;
}
