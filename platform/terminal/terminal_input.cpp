#include "platform/terminal/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

// How often a job in the background looks whether it is in the foreground again: the
// terminal tells a reader nothing when that changes.
constexpr int backgroundLookMilliseconds = 100;

}  // namespace

bool inForegroundOf(int terminal) {
  const pid_t foreground = tcgetpgrp(terminal);
  return foreground < 0 || foreground == getpgrp();
}

long long TerminalInput::nowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

void TerminalInput::start(int input) {
  if (thread_.joinable()) return;
  input_ = input;
  gone_ = false;
  background_ = false;
  if (pipe2(wake_, O_CLOEXEC) != 0) return;  // then each poll reads alone, as it can
  // Every signal stays with the main thread, whose handlers expect to run there.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  thread_ = std::thread([this] { readWhileOpen(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void TerminalInput::stop() {
  if (thread_.joinable()) {
    const char byte = 0;
    while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int& end : wake_) {
    if (end >= 0) close(end);
    end = -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  arrived_.clear();
  heldBytes_ = 0;
  lost_ = false;
}

void TerminalInput::readWhileOpen() {
  for (;;) {
    bool background;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      background = background_;
    }
    // In the background the terminal stays readable with bytes that are not ours: the
    // thread only looks again now and then, rather than waking on each of them.
    pollfd watched[2] = {{background ? -1 : input_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(watched, 2, background ? backgroundLookMilliseconds : -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if (background) {
      // Back in the foreground (fg), it waits on the terminal again, before anything is typed.
      std::lock_guard<std::mutex> lock(mutex_);
      background_ = !inForegroundOf(input_);
      continue;
    }
    if (watched[0].revents == 0) continue;
    const long long now = nowNanoseconds();
    std::lock_guard<std::mutex> lock(mutex_);
    readWaiting(now);
    if (gone_) return;
  }
}

void TerminalInput::readWaiting(long long nowNanoseconds) {
  if (gone_) return;
  // Looked at again under the lock: the poll may have read it meanwhile, and a read of a raw
  // terminal with nothing waiting returns 0, which would look like an end of file.
  pollfd readable{input_, POLLIN, 0};
  if (poll(&readable, 1, 0) <= 0) return;
  if (readable.revents & (POLLERR | POLLNVAL)) {
    gone_ = true;
    return;
  }
  // A job in the background leaves the foreground's bytes to it, as the terminal's rules
  // say: a read would stop the process (SIGTTIN) or, with that blocked or ignored, fail.
  background_ = !inForegroundOf(input_);
  if (background_) return;
  char bytes[4096];
  const ssize_t count = read(input_, bytes, sizeof bytes);
  if (count > 0) {
    keep(bytes, static_cast<std::size_t>(count), nowNanoseconds);
  } else if (count < 0 && errno == EIO && !inForegroundOf(input_)) {
    background_ = true;  // put in the background between the look and the read
  } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
    gone_ = true;
  }
}

// Read all the same, so a paste drains rather than waiting in the terminal for later polls.
void TerminalInput::keep(const char* bytes, std::size_t count, long long nowNanoseconds) {
  const std::size_t kept = std::min(count, heldBytesLimit - heldBytes_);
  if (kept > 0) {
    arrived_.push_back({std::string(bytes, kept), nowNanoseconds, lost_});
    heldBytes_ += kept;
    lost_ = false;
  }
  if (kept < count) lost_ = true;
}

bool TerminalInput::take(std::vector<Arrival>& arrivals) {
  bool lostAfterThem = false;
  return take(arrivals, lostAfterThem);
}

bool TerminalInput::take(std::vector<Arrival>& arrivals, bool& lostAfterThem) {
  std::lock_guard<std::mutex> lock(mutex_);
  readWaiting(nowNanoseconds());
  lostAfterThem = lost_;
  arrivals.swap(arrived_);
  arrived_.clear();
  heldBytes_ = 0;
  return !gone_;
}
