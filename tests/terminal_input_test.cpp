#include "platform/terminal/terminal_input.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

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

}  // namespace
