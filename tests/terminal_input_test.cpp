#include "platform/terminal/terminal_input.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// A pseudo-terminal in raw mode, VMIN = VTIME = 0, as the front end leaves its input: the
// reader gets the slave side, the test types into the master.
struct RawPseudoTerminal {
  RawPseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    makeRaw(slave);
  }
  ~RawPseudoTerminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  static void makeRaw(int fd) {
    termios mode{};
    tcgetattr(fd, &mode);
    cfmakeraw(&mode);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &mode);
  }
  void type(const std::string& bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int master = -1;
  int slave = -1;
};

// Takes until `wanted` bytes have come or the input is gone (up to 10 s); what came, in order.
std::string takeBytes(TerminalInput& input, std::size_t wanted, bool& open) {
  std::string bytes;
  std::vector<TerminalInput::Arrival> arrivals;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  open = true;
  while (open && bytes.size() < wanted && std::chrono::steady_clock::now() < giveUp) {
    open = input.take(arrivals);
    for (const auto& arrival : arrivals) bytes += arrival.bytes;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return bytes;
}

int threadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// Waits (up to 10 s) until the process has `count` threads.
bool threadsCome(int count) {
  for (int i = 0; i < 1000 && threadCount() != count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return threadCount() == count;
}

TEST(TerminalInput, EndOfFileOnAPipeEndsItAfterWhatCameBefore) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int before = threadCount();
  TerminalInput input;
  input.start(ends[0]);
  ASSERT_EQ(write(ends[1], "ab", 2), 2);
  close(ends[1]);
  bool open = true;
  EXPECT_EQ(takeBytes(input, 3, open), "ab");
  EXPECT_FALSE(open);
  EXPECT_TRUE(threadsCome(before)) << "the reader goes on after the end of file";
  input.stop();
  close(ends[0]);
}

// A hang-up leaves the terminal readable for good: the reader must end rather than spin.
TEST(TerminalInput, AHangUpEndsTheReaderRatherThanLeavingItSpinning) {
  RawPseudoTerminal terminal;
  const int before = threadCount();
  TerminalInput input;
  input.start(terminal.slave);
  terminal.type("x");
  bool open = true;
  EXPECT_EQ(takeBytes(input, 1, open), "x");
  EXPECT_TRUE(open);
  close(terminal.master);
  terminal.master = -1;
  takeBytes(input, 1, open);
  EXPECT_FALSE(open);
  EXPECT_TRUE(threadsCome(before)) << "the reader goes on after the hang-up";
  input.stop();
}

// Once it stops, what is typed is the shell's: nothing is read from the terminal any more.
TEST(TerminalInput, BytesTypedAfterItStopsStayInTheTerminal) {
  RawPseudoTerminal terminal;
  TerminalInput input;
  input.start(terminal.slave);
  terminal.type("a");
  bool open = true;
  EXPECT_EQ(takeBytes(input, 1, open), "a");
  input.stop();
  terminal.type("ls\r");
  pollfd readable{terminal.slave, POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 10'000), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a reader left would read now
  char bytes[16];
  EXPECT_EQ(std::string(bytes, std::max<ssize_t>(0, read(terminal.slave, bytes, sizeof bytes))),
            "ls\r");
}

volatile std::sig_atomic_t handledOnThread = 0;
void noteThread(int) {
  handledOnThread = static_cast<std::sig_atomic_t>(syscall(SYS_gettid));
}

// The handlers of the exit guards expect to run on the main thread: a signal sent to the
// process while the main thread holds it back waits for it, and never runs on the reader.
TEST(TerminalInput, EverySignalWaitsForTheMainThread) {
  RawPseudoTerminal terminal;
  struct sigaction noting {
  }, previous{};
  noting.sa_handler = noteThread;
  sigemptyset(&noting.sa_mask);
  sigaction(SIGUSR1, &noting, &previous);
  sigset_t justUsr1;
  sigemptyset(&justUsr1);
  sigaddset(&justUsr1, SIGUSR1);
  // Started with SIGUSR1 open, as the program's main thread runs: the reader must close it.
  pthread_sigmask(SIG_UNBLOCK, &justUsr1, nullptr);
  TerminalInput input;
  input.start(terminal.slave);
  handledOnThread = 0;
  pthread_sigmask(SIG_BLOCK, &justUsr1, nullptr);
  kill(getpid(), SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a reader would run it now
  EXPECT_EQ(handledOnThread, 0) << "handled on the reader thread";
  pthread_sigmask(SIG_UNBLOCK, &justUsr1, nullptr);  // delivered here, at once
  EXPECT_EQ(handledOnThread, static_cast<std::sig_atomic_t>(syscall(SYS_gettid)));
  input.stop();
  sigaction(SIGUSR1, &previous, nullptr);
}

// A paste is read as it comes, but what waits for a poll is bounded: the rest is dropped,
// and the first arrival after the loss says so.
TEST(TerminalInput, WhatWaitsForAPollIsBoundedAndALossIsMarked) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  TerminalInput input;
  input.start(ends[0]);
  const std::string paste(16 * TerminalInput::heldBytesLimit, 'p');
  ASSERT_EQ(write(ends[1], paste.data(), paste.size() / 2), static_cast<ssize_t>(paste.size() / 2));
  ASSERT_EQ(write(ends[1], paste.data(), paste.size() / 2), static_cast<ssize_t>(paste.size() / 2));
  // All of it read by the thread, none by a poll.
  int unread = 1;
  for (int i = 0; i < 1000 && unread > 0; ++i) {
    ASSERT_EQ(ioctl(ends[0], FIONREAD, &unread), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(unread, 0);
  std::vector<TerminalInput::Arrival> arrivals;
  ASSERT_TRUE(input.take(arrivals));
  std::string held;
  for (const auto& arrival : arrivals) {
    EXPECT_FALSE(arrival.followsLoss);
    held += arrival.bytes;
  }
  EXPECT_EQ(held.size(), TerminalInput::heldBytesLimit);

  ASSERT_EQ(write(ends[1], "q", 1), 1);
  bool open = true;
  std::string after;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (after.empty() && std::chrono::steady_clock::now() < giveUp) {
    open = input.take(arrivals);
    for (const auto& arrival : arrivals) {
      after += arrival.bytes;
      EXPECT_TRUE(arrival.followsLoss) << "the loss is not marked";
    }
  }
  EXPECT_TRUE(open);
  EXPECT_EQ(after, "q");

  // One arrival carries the mark; what comes after it lost nothing.
  ASSERT_EQ(write(ends[1], "r", 1), 1);
  std::string later;
  while (later.empty() && std::chrono::steady_clock::now() < giveUp) {
    open = input.take(arrivals);
    for (const auto& arrival : arrivals) {
      later += arrival.bytes;
      EXPECT_FALSE(arrival.followsLoss) << "the loss is marked again";
    }
  }
  EXPECT_EQ(later, "r");
  input.stop();
  close(ends[0]);
  close(ends[1]);
}

// In a child of its own, a session with a pseudo-terminal in canonical mode as its
// controlling terminal (so that nothing on the way to the read sets errno), at whose input
// ^D on an empty line reads as the end of file. With no descriptor left for its thread's
// wake-up pipe, the reader reads at each take, on this thread, errno as it stands. Exit
// status 0 when the end was taken, else which step failed.
[[noreturn]] void takeTheEndOfFileWithAStaleInterruptionInErrno(const char* slaveName, int master) {
  if (setsid() < 0) _exit(10);
  const int slave = open(slaveName, O_RDWR);  // becomes the controlling terminal
  if (slave < 0) _exit(11);
  termios mode{};
  if (tcgetattr(slave, &mode) != 0 || (mode.c_lflag & ICANON) == 0) _exit(12);
  if (write(master, "\x04", 1) != 1) _exit(13);
  pollfd readable{slave, POLLIN, 0};
  if (poll(&readable, 1, 10'000) != 1) _exit(14);
  const int lowestFree = dup(slave);
  close(lowestFree);
  const rlimit noMore{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
  if (setrlimit(RLIMIT_NOFILE, &noMore) != 0) _exit(15);
  TerminalInput input;
  input.start(slave);
  std::vector<TerminalInput::Arrival> arrivals;
  errno = EINTR;  // left over from some earlier call, as errno is
  const bool open = input.take(arrivals);
  _exit(open ? 1 : arrivals.empty() ? 0 : 2);
}

// A read of 0 bytes is the end of file, whatever errno held from before: it says nothing
// of a read that returned 0.
TEST(TerminalInput, AnEndOfFileIsTakenWhateverErrnoHeldBefore) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slaveName = ptsname(master);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) takeTheEndOfFileWithAStaleInterruptionInErrno(slaveName.c_str(), master);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the end of file taken for an interrupted read, 2: bytes came, 10+: the set-up";
  close(master);
}

// In a child of its own, a session with the pseudo-terminal as its controlling terminal and a
// second process group in the foreground, as a shell leaves a job after bg. Exit status 0 when
// all went as it should, else which step failed.
[[noreturn]] void readInTheBackgroundThenInTheForeground(const char* slaveName, int readyPipe,
                                                         int typedPipe) {
  if (setsid() < 0) _exit(10);
  const int slave = open(slaveName, O_RDWR);  // becomes the controlling terminal
  if (slave < 0) _exit(11);
  RawPseudoTerminal::makeRaw(slave);
  const pid_t shell = fork();
  if (shell == 0) {
    setpgid(0, 0);
    pause();
    _exit(0);
  }
  setpgid(shell, shell);
  // Taking the foreground back later, from the background, is what SIGTTOU would stop.
  signal(SIGTTOU, SIG_IGN);
  if (tcsetpgrp(slave, shell) != 0) _exit(12);

  TerminalInput input;
  input.start(slave);
  if (write(readyPipe, "r", 1) != 1) _exit(15);
  char typed = 0;
  if (read(typedPipe, &typed, 1) != 1) _exit(13);  // the line is in the terminal now
  std::vector<TerminalInput::Arrival> arrivals;
  for (int look = 0; look < 30; ++look) {
    if (!input.take(arrivals)) _exit(1);  // the terminal's EIO taken for its end
    if (!arrivals.empty()) _exit(2);      // the foreground's bytes taken
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (tcsetpgrp(slave, getpgrp()) != 0) _exit(14);  // fg
  bool open = true;
  const std::string bytes = takeBytes(input, 3, open);
  input.stop();
  kill(shell, SIGKILL);
  if (!open) _exit(3);
  _exit(bytes == "ls\r" ? 0 : 4);
}

// The reader thread blocks every signal, so a read from the background fails (EIO) where
// it would stop the process: a background job reads nothing, takes that for no end, and
// reads what waited once it is in the foreground again. The process never stops by itself.
TEST(TerminalInput, ABackgroundJobLeavesTheTerminalAloneUntilItIsInTheForeground) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slaveName = ptsname(master);
  int readyPipe[2], typedPipe[2];
  ASSERT_EQ(pipe(readyPipe), 0);
  ASSERT_EQ(pipe(typedPipe), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    readInTheBackgroundThenInTheForeground(slaveName.c_str(), readyPipe[1], typedPipe[0]);
  char ready = 0;
  ASSERT_EQ(read(readyPipe[0], &ready, 1), 1);  // in the background, reading
  ASSERT_EQ(write(master, "ls\r", 3), 3);
  ASSERT_EQ(write(typedPipe[1], "t", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  if (WIFSTOPPED(status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "stopped by signal " << WSTOPSIG(status);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: ended by the background's EIO, 2: read in the background, 3: ended later, "
         "4: not what was typed, 10+: the set-up";
  for (const int end : {readyPipe[0], readyPipe[1], typedPipe[0], typedPipe[1], master}) close(end);
}

}  // namespace
