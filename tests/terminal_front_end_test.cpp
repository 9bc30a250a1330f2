#include "platform/terminal/terminal_front_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/exit_guard.h"
#include "platform/platform.h"

namespace {

const std::string enterSequence = "\x1b[?1049h\x1b[?25l";
const std::string restoreSequence = "\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?1049l";

// A pseudo-terminal standing in for the user's: the front end gets the slave side, the test
// types into the master and collects what the front end shows.
class PseudoTerminal {
 public:
  PseudoTerminal(int rows, int columns) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
    EXPECT_EQ(tcgetattr(slave_, &original_), 0);
    reader_ = std::thread([this] { collect(); });
  }
  ~PseudoTerminal() {
    closeSlave();
    reader_.join();
    close(master_);
  }

  int slave() const { return slave_; }
  const termios& original() const { return original_; }
  termios current() const {
    termios mode{};
    tcgetattr(slave_, &mode);
    return mode;
  }

  // What is typed arrives in a moment; the front end reads it as it comes, so whether it is
  // there shows only in the keys its polls give (see pollUntilKeys).
  void send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Waits (up to 10 s) until the output ends with `tail`, and takes all of it.
  std::string takeOutputEndingWith(const std::string& tail) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      return output_.size() >= tail.size() &&
             output_.compare(output_.size() - tail.size(), tail.size(), tail) == 0;
    });
    return std::exchange(output_, {});
  }

  // Closes the front end's side; everything it wrote then arrives.
  std::string takeAllOutput() {
    closeSlave();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return finished_; });
    return std::exchange(output_, {});
  }

 private:
  void closeSlave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
  }

  void collect() {
    char buffer[4096];
    for (;;) {
      const ssize_t count = read(master_, buffer, sizeof buffer);
      std::lock_guard<std::mutex> lock(mutex_);
      if (count <= 0) {  // EIO once the slave is closed and its output read
        finished_ = true;
        changed_.notify_all();
        return;
      }
      output_.append(buffer, static_cast<std::size_t>(count));
      changed_.notify_all();
    }
  }

  int master_ = -1;
  int slave_ = -1;
  termios original_{};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool finished_ = false;
};

// Polls until keys come (up to 10 s), as the program's polls go on until something is typed.
void pollUntilKeys(FrontEnd& frontEnd, const Screen& screen, KeyQueue& keys) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (keys.empty() && std::chrono::steady_clock::now() < giveUp) {
    frontEnd.beforePoll(screen, keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Standard error on the test's terminal, as when the program is started from it; put back by
// restore() or at the end.
class StandardErrorOn {
 public:
  explicit StandardErrorOn(int terminal) : saved_(dup(STDERR_FILENO)) {
    EXPECT_GE(saved_, 0);
    EXPECT_GE(dup2(terminal, STDERR_FILENO), 0);
  }
  StandardErrorOn(const StandardErrorOn&) = delete;
  StandardErrorOn& operator=(const StandardErrorOn&) = delete;
  ~StandardErrorOn() { restore(); }
  void restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }

 private:
  int saved_;
};

bool sameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(TerminalFrontEnd, RefusesWhatIsNoTerminalOrTooSmall) {
  std::string error;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(openTerminalFrontEnd(pipeFds[0], pipeFds[1], error), nullptr);
  EXPECT_EQ(error, "standard input and output are not a terminal");
  {
    // Only one of them redirected: that one is named.
    PseudoTerminal terminal(30, 80);
    EXPECT_EQ(openTerminalFrontEnd(pipeFds[0], terminal.slave(), error), nullptr);
    EXPECT_EQ(error, "standard input is not a terminal");
    EXPECT_EQ(openTerminalFrontEnd(terminal.slave(), pipeFds[1], error), nullptr);
    EXPECT_EQ(error, "standard output is not a terminal");
  }
  close(pipeFds[0]);
  close(pipeFds[1]);

  for (const auto& [rows, columns] : {std::pair{30, 79}, std::pair{24, 40}}) {
    PseudoTerminal terminal(rows, columns);
    EXPECT_EQ(openTerminalFrontEnd(terminal.slave(), terminal.slave(), error), nullptr);
    EXPECT_EQ(error, "the terminal is " + std::to_string(columns) + " x " + std::to_string(rows) +
                         "; Lumitakt needs at least 80 columns");
  }
}

TEST(TerminalFrontEnd, AShortTerminalShowsTheRowsNotBlankOrSaysHowManyItNeeds) {
  PseudoTerminal terminal(3, 80);
  std::string error;
  auto frontEnd = openTerminalFrontEnd(terminal.slave(), terminal.slave(), error);
  ASSERT_NE(frontEnd, nullptr) << error;
  Screen screen;
  screen.clear();
  screen.setTextColor(7);
  for (const int row : {5, 17, 29, 30}) {
    screen.locate(row, 1);
    screen.writeText(std::to_string(row), false);
  }
  frontEnd->enterGraphicsMode(screen);
  EXPECT_EQ(terminal.takeOutputEndingWith("for this screen"),
            enterSequence +
                "\x1b[0m\x1b[2J\x1b[1;1H"
                "the terminal is 80 x 3; Lumitakt needs at least 80 x 4 for this screen");
  KeyQueue keys;
  frontEnd->beforePoll(screen, keys);  // nothing changed: the notice stays as it is

  // With a row fewer the screen fits: rows 5, 17 and 29 on the terminal's three.
  screen.locate(30, 1);
  screen.writeText("  ", false);
  frontEnd->beforePoll(screen, keys);
  const std::string shown = terminal.takeOutputEndingWith("\x1b[1;1H");
  EXPECT_EQ(shown.rfind("\x1b[0;40m\x1b[2J\x1b[1;1H\x1b[37m5", 0), 0u) << shown;
  EXPECT_NE(shown.find("\x1b[2;1H17"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\x1b[3;1H29"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("the terminal is"), std::string::npos);
  frontEnd.reset();
  EXPECT_EQ(terminal.takeAllOutput(), restoreSequence);
}

// The manual asks for the terminal the program runs in: 80 x 24, the SSH clients' and
// tmux's, where every screen fits (the tmux test runs them there), not 30 rows.
TEST(TerminalFrontEnd, TheManualAsksForTheSizeItRunsAt) {
  PseudoTerminal terminal(24, 80);
  std::string error;
  EXPECT_NE(openTerminalFrontEnd(terminal.slave(), terminal.slave(), error), nullptr) << error;
  std::ifstream page(LUMITAKT_SOURCE_DIR "/packaging/lumitakt.1.in");
  const std::string text((std::istreambuf_iterator<char>(page)), {});
  ASSERT_FALSE(text.empty());
  std::string flowing = text;  // the manual's lines joined, as man shows them
  std::replace(flowing.begin(), flowing.end(), '\n', ' ');
  EXPECT_NE(flowing.find("80 columns and 24 rows at least"), std::string::npos);
  EXPECT_EQ(flowing.find("30 rows at least"), std::string::npos);
}

TEST(TerminalFrontEnd, ShowsTheScreenReadsKeysInRawModeAndRestoresOnEnding) {
  PseudoTerminal terminal(30, 80);
  std::string error;
  auto frontEnd = openTerminalFrontEnd(terminal.slave(), terminal.slave(), error);
  ASSERT_NE(frontEnd, nullptr) << error;
  EXPECT_TRUE(frontEnd->interactive());

  Screen screen;
  screen.clear();
  frontEnd->enterGraphicsMode(screen);
  // The frame ends with the last cell's blank and the cursor parked on the first.
  const std::string first = terminal.takeOutputEndingWith(" \x1b[1;1H");
  EXPECT_EQ(first.rfind(enterSequence, 0), 0u);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  const termios raw = terminal.current();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 0);
  EXPECT_EQ(raw.c_oflag, terminal.original().c_oflag);

  // Ctrl-C, Ctrl-S and a carriage return arrive as bytes, untranslated.
  KeyQueue keys;
  terminal.send("\x1b[Ax\x03\x13\r\xc3\xa9");
  pollUntilKeys(*frontEnd, screen, keys);
  EXPECT_EQ(keys.pop(), std::string("\0H", 2));
  EXPECT_EQ(keys.pop(), "x");
  EXPECT_EQ(keys.pop(), "\x03");
  EXPECT_EQ(keys.pop(), "\x13");
  EXPECT_EQ(keys.pop(), "\r");
  EXPECT_EQ(keys.pop(), "\x82");
  EXPECT_TRUE(keys.empty());

  // Polls and clock reads with nothing changed write nothing, so the next output is the one
  // changed cell alone.
  frontEnd->beforePoll(screen, keys);
  frontEnd->beforeClockRead(screen);
  screen.setTextColor(14);
  screen.locate(5, 7);
  screen.writeText("K", false);
  frontEnd->beforeClockRead(screen);
  EXPECT_EQ(terminal.takeOutputEndingWith("K\x1b[1;1H"), "\x1b[5;7H\x1b[93mK\x1b[1;1H");

  frontEnd->programEnding(0);
  EXPECT_TRUE(sameMode(terminal.current(), terminal.original()));
  frontEnd.reset();  // already restored: the destructor adds nothing
  EXPECT_EQ(terminal.takeAllOutput(), restoreSequence);
}

TEST(TerminalFrontEnd, EveryWayOutRestoresTheTerminalOnce) {
  enum Way { leaveGraphics, fromSignal, destructor };
  for (const Way way : {leaveGraphics, fromSignal, destructor}) {
    PseudoTerminal terminal(40, 120);
    std::string error;
    auto frontEnd = openTerminalFrontEnd(terminal.slave(), terminal.slave(), error);
    ASSERT_NE(frontEnd, nullptr) << error;
    Screen screen;
    screen.clear();
    frontEnd->enterGraphicsMode(screen);
    // On 120 x 40 the grid is centred: its first cell at row 6, column 21.
    terminal.takeOutputEndingWith(" \x1b[6;21H");
    if (way == leaveGraphics) frontEnd->leaveGraphicsMode();
    if (way == fromSignal) frontEnd->restoreFromSignal();  // and the process dies
    if (way != destructor) {
      EXPECT_TRUE(sameMode(terminal.current(), terminal.original())) << way;
      frontEnd->programEnding(0);
    }
    if (way == leaveGraphics) {
      KeyQueue keys;
      frontEnd->beforePoll(screen, keys);  // no longer reads or draws
    }
    frontEnd.reset();
    EXPECT_EQ(terminal.takeAllOutput(), restoreSequence) << way;
  }
}

// Once the program has ended, what is typed is the shell's: the terminal keeps it.
TEST(TerminalFrontEnd, WhatIsTypedAfterTheEndStaysForTheShell) {
  PseudoTerminal terminal(30, 80);
  std::string error;
  auto frontEnd = openTerminalFrontEnd(terminal.slave(), terminal.slave(), error);
  ASSERT_NE(frontEnd, nullptr) << error;
  Screen screen;
  screen.clear();
  frontEnd->enterGraphicsMode(screen);
  terminal.takeOutputEndingWith(" \x1b[1;1H");
  frontEnd->programEnding(0);
  terminal.send("ls\r");
  terminal.takeOutputEndingWith("ls\r\n");  // echoed in the shell's mode: a whole line
  pollfd readable{terminal.slave(), POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 2000), 1) << "read by the program after its end";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a reader left would read now
  char line[16];
  fcntl(terminal.slave(), F_SETFL, O_NONBLOCK);
  const ssize_t count = read(terminal.slave(), line, sizeof line);
  EXPECT_EQ(std::string(line, static_cast<std::size_t>(std::max<ssize_t>(count, 0))), "ls\n");
}

// Given back as a stop does it, the shell's cooked mode meanwhile; once the program goes on,
// its next poll has the terminal raw again, on the alternate screen, with all redrawn.
TEST(TerminalFrontEnd, AfterAStopItTakesTheTerminalBackAndRedrawsAll) {
  PseudoTerminal terminal(30, 80);
  std::string error;
  auto frontEnd = openTerminalFrontEnd(terminal.slave(), terminal.slave(), error);
  ASSERT_NE(frontEnd, nullptr) << error;
  Screen screen;
  screen.clear();
  screen.writeText("Z", false);
  frontEnd->enterGraphicsMode(screen);
  terminal.takeOutputEndingWith(" \x1b[1;1H");
  const auto expectTakenBackAndRedrawn = [&] {
    const std::string redraw = terminal.takeOutputEndingWith(" \x1b[1;1H");
    EXPECT_EQ(redraw.rfind(enterSequence, 0), 0u) << redraw;
    EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(redraw.find('Z'), std::string::npos);
    EXPECT_EQ(terminal.current().c_lflag & (ICANON | ECHO), 0u);
  };

  frontEnd->restoreFromSignal();  // SIGTSTP, before the process stops
  EXPECT_TRUE(sameMode(terminal.current(), terminal.original()));
  EXPECT_EQ(terminal.takeOutputEndingWith(restoreSequence), restoreSequence);
  terminal.send("ab");
  terminal.takeOutputEndingWith("ab");  // the shell's mode echoes it
  KeyQueue keys;
  frontEnd->beforePoll(screen, keys);
  expectTakenBackAndRedrawn();
  frontEnd->beforePoll(screen, keys);  // what was typed meanwhile, now raw
  EXPECT_EQ(keys.pop(), "a");
  EXPECT_EQ(keys.pop(), "b");

  // A plain SIGSTOP gives nothing back; the shell puts its cooked mode in meanwhile. A poll
  // then never blocks, though a read would wait for a whole line, and SIGCONT brings all back.
  const termios cooked = terminal.original();
  tcsetattr(terminal.slave(), TCSANOW, &cooked);
  terminal.send("cd");
  terminal.takeOutputEndingWith("cd");
  frontEnd->beforePoll(screen, keys);
  EXPECT_TRUE(keys.empty());
  std::raise(SIGCONT);
  frontEnd->beforePoll(screen, keys);
  expectTakenBackAndRedrawn();
  frontEnd->beforePoll(screen, keys);
  EXPECT_EQ(keys.pop(), "c");
  frontEnd->programEnding(0);
}

// Anyone may send SIGCONT: one that followed no stop, with the terminal's modes as the front
// end left them, writes nothing, where a redraw of the whole screen would take a slow link
// tens of milliseconds each time.
TEST(TerminalFrontEnd, ASigcontThatFollowedNoStopRedrawsNothing) {
  PseudoTerminal terminal(30, 80);
  std::string error;
  auto frontEnd = openTerminalFrontEnd(terminal.slave(), terminal.slave(), error);
  ASSERT_NE(frontEnd, nullptr) << error;
  Screen screen;
  screen.clear();
  screen.writeText("Z", false);
  frontEnd->enterGraphicsMode(screen);
  terminal.takeOutputEndingWith(" \x1b[1;1H");
  KeyQueue keys;
  for (int signal = 0; signal < 3; ++signal) {
    std::raise(SIGCONT);
    frontEnd->beforePoll(screen, keys);
  }
  const std::string mark = "(nothing before this)";
  ASSERT_EQ(write(terminal.slave(), mark.data(), mark.size()), static_cast<ssize_t>(mark.size()));
  EXPECT_EQ(terminal.takeOutputEndingWith(mark), mark);
  frontEnd->programEnding(0);
}

// Tells a pipe each value written: 1, 0, and z for the zero a signal handler writes.
class TellingPort final : public Port {
 public:
  explicit TellingPort(int told) : told_(told) {}
  void write(std::uint8_t value) override { tell(value == 0 ? '0' : '1'); }
  void writeZeroFromSignal() noexcept override { tell('z'); }
  long long writeNanoseconds() const override { return 0; }

 private:
  void tell(char what) noexcept {
    const ssize_t ignored = ::write(told_, &what, 1);
    (void)ignored;
  }
  int told_;
};

// In a child: the program's screen on `terminal`, the LED lit, and a new frame at every poll
// until a signal ends it; exits with the status it ended with.
[[noreturn]] void flashAndRedrawOn(int terminal, int told) {
  std::string error;
  auto frontEnd = openTerminalFrontEnd(terminal, terminal, error);
  if (!frontEnd) std::_Exit(97);
  Screen screen;
  KeyQueue keys;
  SequenceClock clock{{0.0}};
  TellingPort port(told);
  const GuardedMachineInstallation installation({&screen, frontEnd.get(), &keys, &clock, &port});
  try {
    enterGraphicsMode();
    writeDataPort(1);
    for (long frame = 0;; ++frame) {
      locate(1, 1);
      writeText(std::to_string(frame), false);
      pollKey();
    }
  } catch (const ProgramExit& exit) {
    std::_Exit(exit.status);
  }
}

// A terminal that takes no more output (its output stopped, as a frozen window or a stalled
// SSH session leaves it) holds up no way out. The LED goes dark first; the program ends with
// its status, 143 for SIGTERM and cutShortStatus for a second signal, with the modes put back,
// and the rest of the restore given up.
TEST(TerminalFrontEnd, NoWayOutWaitsOnATerminalThatTakesNoMoreOutput) {
  struct Case {
    const char* name;
    int signals;
    int status;
  };
  for (const Case& way : {Case{"SIGTERM", 1, 143}, Case{"a second one", 2, cutShortStatus}}) {
    SCOPED_TRACE(way.name);
    PseudoTerminal terminal(30, 80);
    int toldFds[2];
    ASSERT_EQ(pipe(toldFds), 0);
    const pid_t child = fork();
    if (child == 0) flashAndRedrawOn(terminal.slave(), toldFds[1]);
    close(toldFds[1]);
    char lit = 0;
    ASSERT_EQ(read(toldFds[0], &lit, 1), 1);
    EXPECT_EQ(lit, '1');
    ASSERT_EQ(tcflow(terminal.slave(), TCOOFF), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // it fills what room is left
    std::string told;
    char byte = 0;
    for (int sent = 0; sent < way.signals; ++sent) {
      kill(child, SIGTERM);
      // Taken (the LED dark) before the next is sent, which would otherwise merge with it.
      if (read(toldFds[0], &byte, 1) == 1) told += byte;
    }
    // A hang fails here, not the suite: 20 s is far beyond any way out that does not wait.
    int status = 0;
    pid_t ended = 0;
    for (int look = 0; look < 2000 && ended == 0; ++look) {
      ended = waitpid(child, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "still running, held up by the terminal";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == way.status) << status;
    }
    while (read(toldFds[0], &byte, 1) == 1) told += byte;
    close(toldFds[0]);
    EXPECT_EQ(told.substr(0, 1), "z") << "dark first";
    EXPECT_TRUE(!told.empty() && (told.back() == '0' || told.back() == 'z')) << told;
    EXPECT_TRUE(sameMode(terminal.current(), terminal.original()));
    tcflow(terminal.slave(), TCOON);
  }
}

// At 2.0 Hz the program polls every half second: a person's Esc and then I, typed 0.3 s
// apart, both wait for the same poll, yet are two keys (the quit question, then its answer);
// a terminal's Alt+I is one write, and one key.
TEST(TerminalFrontEnd, EscThenAKeyTypedApartAreTwoKeysThoughOnePollReadsThem) {
  PseudoTerminal terminal(30, 80);
  std::string error;
  auto frontEnd = openTerminalFrontEnd(terminal.slave(), terminal.slave(), error);
  ASSERT_NE(frontEnd, nullptr) << error;
  Screen screen;
  screen.clear();
  frontEnd->enterGraphicsMode(screen);
  KeyQueue keys;
  for (const char* letter : {"I", "i", "N"}) {
    terminal.send("\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    terminal.send(letter);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pollUntilKeys(*frontEnd, screen, keys);
    EXPECT_EQ(keys.pop(), "\x1b") << letter;
    if (keys.empty()) pollUntilKeys(*frontEnd, screen, keys);
    EXPECT_EQ(keys.pop(), letter);
    EXPECT_TRUE(keys.empty());
  }
  terminal.send("\x1bi");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pollUntilKeys(*frontEnd, screen, keys);
  EXPECT_EQ(keys.pop(), std::string("\0\x17", 2));  // Alt+I
  EXPECT_TRUE(keys.empty());
  frontEnd->programEnding(0);
}

// A burst longer than what waits for a poll: 1366 Up arrows are 4098 bytes, read as 4095 and
// 3, and the bytes held end with the Esc of the last arrow, its "[A" dropped. Polled soon
// after, within the Esc's time-out, and again later, that Esc is no key; nor is Alt+Enter (Esc
// and Enter in one read), which only a window switches.
TEST(TerminalFrontEnd, NeitherAnArrowCutByALongBurstNorAltEnterIsEsc) {
  PseudoTerminal terminal(30, 80);
  std::string error;
  auto frontEnd = openTerminalFrontEnd(terminal.slave(), terminal.slave(), error);
  ASSERT_NE(frontEnd, nullptr) << error;
  Screen screen;
  screen.clear();
  frontEnd->enterGraphicsMode(screen);
  KeyQueue keys;
  std::string arrows;
  for (int arrow = 0; arrow < 1366; ++arrow) arrows += "\x1b[A";
  terminal.send(arrows);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // all read meanwhile
  std::vector<std::string> taken;
  for (int poll = 0; poll < 3; ++poll) {
    frontEnd->beforePoll(screen, keys);
    while (!keys.empty()) taken.push_back(keys.pop());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the Esc's time-out
  }
  EXPECT_EQ(taken, std::vector<std::string>(KeyQueue::capacity, std::string("\0H", 2)));
  terminal.send("\x1b\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  terminal.send("x");
  pollUntilKeys(*frontEnd, screen, keys);
  EXPECT_EQ(keys.pop(), "x");
  EXPECT_TRUE(keys.empty());
  frontEnd->programEnding(0);
}

// The terminal gone without a SIGHUP reaching the program: its next poll ends it with the
// hang-up's status.
TEST(TerminalFrontEnd, ATerminalThatGoesAwayEndsTheProgramAsAHangUpDoes) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  std::string error;
  auto frontEnd = openTerminalFrontEnd(slave, slave, error);
  ASSERT_NE(frontEnd, nullptr) << error;
  Screen screen;
  KeyQueue keys;
  SequenceClock clock{{0.0}};
  EmulatedPort port{0};
  installMachine({&screen, frontEnd.get(), &keys, &clock, &port});
  screen.clear();
  frontEnd->enterGraphicsMode(screen);
  frontEnd->beforePoll(screen, keys);  // still there: nothing happens

  close(master);
  int status = -1;
  try {
    frontEnd->beforePoll(screen, keys);
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  EXPECT_EQ(status, 128 + SIGHUP);
  installMachine(Machine{});
  frontEnd.reset();
  close(slave);
}

// Why it is the text screen, given when the front end opens: on standard error once, after the
// terminal is given back (here at a stop), never on the grid, and not again after the retake.
TEST(TerminalFrontEnd, ItsNoticeComesOnceAfterTheTerminalIsGivenBack) {
  PseudoTerminal terminal(30, 80);
  StandardErrorOn standardError(terminal.slave());
  std::string error;
  auto frontEnd =
      openTerminalFrontEnd(terminal.slave(), terminal.slave(), error, "why: the text screen");
  ASSERT_NE(frontEnd, nullptr) << error;
  Screen screen;
  screen.clear();
  frontEnd->enterGraphicsMode(screen);
  const std::string firstGrid = terminal.takeOutputEndingWith(" \x1b[1;1H");
  frontEnd->restoreFromSignal();
  const std::string stopped = terminal.takeOutputEndingWith("why: the text screen\r\n");
  KeyQueue keys;
  frontEnd->beforePoll(screen, keys);  // taken back
  terminal.takeOutputEndingWith(" \x1b[1;1H");
  frontEnd->programEnding(0);
  standardError.restore();
  frontEnd.reset();

  EXPECT_EQ(firstGrid.find("why"), std::string::npos);
  EXPECT_EQ(stopped, restoreSequence + "why: the text screen\r\n");
  EXPECT_EQ(terminal.takeAllOutput(), restoreSequence);
}

TEST(TerminalFrontEnd, TheFatalMessagesCopyOnStandardErrorComesAfterTheRestore) {
  PseudoTerminal terminal(30, 80);
  StandardErrorOn standardError(terminal.slave());
  std::string error;
  auto frontEnd = openTerminalFrontEnd(terminal.slave(), terminal.slave(), error);
  ASSERT_NE(frontEnd, nullptr) << error;

  Screen screen;
  KeyQueue keys;
  SequenceClock clock{{0.0}};
  RecordingPort port;
  installMachine({&screen, frontEnd.get(), &keys, &clock, &port});
  clearScreen();
  enterGraphicsMode();
  terminal.send("x");  // the key that answers "Hit any key to return to system"
  int status = -1;
  try {
    stopWithError("Division by zero");
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  installMachine(Machine{});
  standardError.restore();
  frontEnd.reset();
  EXPECT_EQ(status, 1);

  const std::string output = terminal.takeAllOutput();
  const std::size_t restored = output.find(restoreSequence);
  ASSERT_NE(restored, std::string::npos);
  const std::string onGrid = output.substr(0, restored);
  // The message on the grid, word by word where the user reads it; the copy, a line of its
  // own, only after the restore.
  EXPECT_NE(onGrid.find("\x1b[1;1H\x1b[37mDivision\x1b[1;10Hby\x1b[1;13Hzero"), std::string::npos);
  EXPECT_NE(onGrid.find("Hit"), std::string::npos);
  EXPECT_EQ(onGrid.find("Division by zero"), std::string::npos);
  EXPECT_EQ(onGrid.find('\n'), std::string::npos);
  EXPECT_EQ(output.substr(restored + restoreSequence.size()), "Division by zero\r\n");
}

// The title given is the terminal's while the program has it, where the terminal takes one,
// and the title it had comes back with the rest; the Linux console would print it instead.
TEST(TerminalFrontEnd, ATitleIsTheTerminalsWhileTheProgramHasIt) {
  const char* const term = std::getenv("TERM");
  const std::string termBefore = term ? term : "";
  const std::string title = "Lumitakt (emulated port: no LED flashes)";
  for (const auto& [terminalType, setsTitle] :
       {std::pair{"xterm-256color", true}, std::pair{"linux", false}}) {
    SCOPED_TRACE(terminalType);
    setenv("TERM", terminalType, 1);
    PseudoTerminal terminal(30, 80);
    std::string error;
    auto frontEnd = openTerminalFrontEnd(terminal.slave(), terminal.slave(), error, "", title);
    ASSERT_NE(frontEnd, nullptr) << error;
    Screen screen;
    screen.clear();
    frontEnd->enterGraphicsMode(screen);
    const std::string shown = terminal.takeOutputEndingWith(" \x1b[1;1H");
    frontEnd->programEnding(0);
    frontEnd.reset();
    const std::string ending = terminal.takeAllOutput();
    if (setsTitle) {
      EXPECT_EQ(shown.rfind(enterSequence + "\x1b[22;2t\x1b]2;" + title + "\x1b\\", 0), 0u);
      EXPECT_EQ(ending, restoreSequence + "\x1b[23;2t");
    } else {
      EXPECT_EQ(shown.find(title), std::string::npos);
      EXPECT_EQ(ending, restoreSequence);
    }
  }
  if (term)
    setenv("TERM", termBefore.c_str(), 1);
  else
    unsetenv("TERM");
}

}  // namespace
