#include "platform/terminal/terminal_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/exit_guard.h"
#include "platform/held_standard_error.h"
#include "platform/machine.h"
#include "platform/terminal/cp852_to_utf8.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_render.h"
#include "platform/terminal/terminal_title.h"

namespace {

constexpr std::string_view enterSequence = "\x1b[?1049h\x1b[?25l";
// Colours reset, the screen cleared with the cursor home (all a console without an
// alternate screen shows, as the PC's text mode comes back), the cursor shown, and the main
// screen back with what it showed before.
constexpr char restoreSequence[] = "\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?1049l";
// Ends an escape sequence that a frame left unfinished, so the restore after it reads right.
constexpr char cancelSequence[] = {'\x18'};

// A terminal that takes no more output (a stalled SSH session, a frozen window) holds up the
// restore this long at most: no way out waits on it, and the program ends within a second.
constexpr long long restoreWaitNanoseconds = 300'000'000;
constexpr long long noWaitLimit = -1;

volatile std::sig_atomic_t terminalResized = 0;
// Set when the terminal was given back from a signal handler (a stop, during which the shell
// had the terminal and its own modes, or a restore that the process outlived, as when the
// kernel discards the stop of an orphaned process group): all is taken back at the next look.
volatile std::sig_atomic_t retakeWanted = 0;
// Set by SIGCONT, which alone says nothing: the next look sees whether anyone changed the
// terminal's modes meanwhile, as the shell does during a SIGSTOP, which gives nothing back.
volatile std::sig_atomic_t continuedSinceLook = 0;

void onWindowChange(int) {
  terminalResized = 1;
}

void onContinue(int) {
  continuedSinceLook = 1;
  noteProcessContinued();  // in place of the exit guards' handler while the terminal is held
}

bool sameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Restarting, so a tcsetattr that a background process group was stopped in finishes once
// it is in the foreground again.
void catchSignal(int signal, void (*handler)(int), struct sigaction& previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, &previous);
}

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};

// 0 x 0 when the terminal does not know its size (some serial lines): taken as big enough.
TerminalSize sizeOf(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col};
}

// Narrower than the grid; a terminal with fewer rows shows the screen's rows that are not
// blank, and says so only when even those do not fit.
bool tooNarrow(TerminalSize size) {
  return size.columns != 0 && size.columns < gridColumns;
}

// The rows the grid has on a terminal of this size: all 30 when the size is unknown.
int rowsFor(TerminalSize size) {
  return size.rows == 0 ? gridRows : std::min(size.rows, gridRows);
}

std::string sizeMessage(TerminalSize size, int rowsNeeded) {
  return "the terminal is " + std::to_string(size.columns) + " x " + std::to_string(size.rows) +
         "; Lumitakt needs at least " + std::to_string(gridColumns) +
         (tooNarrow(size) ? " columns" : " x " + std::to_string(rowsNeeded) + " for this screen");
}

// The terminal opened afresh, as a file of the front end's own that never blocks, so that
// only what chooses to wait for a stuck terminal does, and the file the shell shares stays as
// it was; -1 where it cannot be opened so.
int nonBlockingWriterFor(int outputFd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", outputFd);
  const int writer = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0 && !isatty(writer)) {
    close(writer);
    return -1;
  }
  return writer;
}

bool hangUpIgnored() {
  struct sigaction current {};
  return sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Raw input, as cfmakeraw has it, but with the output processing the user had, so stray
// lines still start in column 1. VMIN = VTIME = 0: a read returns at once with what waits.
termios rawModeOf(termios mode) {
  mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  mode.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  return mode;
}

class TerminalFrontEnd final : public FrontEnd {
 public:
  TerminalFrontEnd(int inputFd, int outputFd, const termios& original, std::string notice,
                   std::string title)
      : input_(inputFd),
        output_(outputFd),
        ownWriter_(nonBlockingWriterFor(outputFd)),
        writer_(ownWriter_ >= 0 ? ownWriter_ : outputFd),
        original_(original),
        notice_(std::move(notice)),
        title_(std::move(title)) {
    frame_.reserve(64 * 1024);
    keys_.reserve(64);
    arrivals_.reserve(64);
  }
  ~TerminalFrontEnd() override {
    restore();
    if (ownWriter_ >= 0) close(ownWriter_);
    if (ownTerminal_ >= 0) close(ownTerminal_);
  }
  // The terminal was opened for this front end alone.
  void closeAtEnd(int terminal) { ownTerminal_ = terminal; }

  void enterGraphicsMode(const Screen& screen) override;
  void leaveGraphicsMode() override { restore(); }
  void beforePoll(const Screen& screen, KeyQueue& keys) override;
  void beforeClockRead(const Screen& screen) override { present(screen); }
  bool interactive() const override { return true; }
  void programEnding(int) override { restore(); }
  void restoreFromSignal() noexcept override;

 private:
  void present(const Screen& screen);
  void fitToSize();
  void readKeys(KeyQueue& keys);
  // Waits for a terminal that takes no more output until `giveUpAt` (on the monotonic clock),
  // or without a limit until an end is asked for; then leaves the rest unwritten. True when all
  // was written.
  bool writeAll(std::string_view bytes, long long giveUpAt = noWaitLimit) noexcept;
  void take() noexcept;
  void giveBack() noexcept;
  void restore();

  int input_;
  int output_;
  int ownWriter_;  // -1: writes go to output_ itself, and may block
  int ownTerminal_ = -1;
  int writer_;
  termios original_;
  termios raw_{};  // the raw mode as the terminal took it
  // Between enterGraphicsMode and the end: the program wants the terminal.
  volatile std::sig_atomic_t active_ = 0;
  // Raw mode and the alternate screen in force; not while stopped and given back.
  volatile std::sig_atomic_t taken_ = 0;
  // The alternate screen entered, the cursor hidden: within taken_.
  volatile std::sig_atomic_t screenTaken_ = 0;
  // What was written last was cut short: an escape sequence may be unfinished.
  volatile std::sig_atomic_t outputCut_ = 0;
  struct sigaction previousWindowChange_ {};
  struct sigaction previousContinue_ {};
  TerminalKeyParser parser_;
  TerminalInput inputReader_;
  std::vector<TerminalInput::Arrival> arrivals_;
  TerminalRenderer renderer_;
  HeldStandardError heldError_;
  std::string notice_;       // for standard error at the first take, and then not again
  const std::string title_;  // the bytes that set the terminal's title, or ""
  std::string frame_;
  std::vector<std::string> keys_;
  bool redrawPending_ = true;
  TerminalSize size_;
  std::string shownMessage_;  // the size message on display, if any
  std::uint64_t shownGeneration_ = 0;
  bool gone_ = false;  // the terminal went away, and nothing is shown or read any more
};

void TerminalFrontEnd::enterGraphicsMode(const Screen& screen) {
  if (!active_) {
    retakeWanted = 0;  // taken now; a stop that comes in the middle wants it again
    continuedSinceLook = 0;
    take();
    catchSignal(SIGWINCH, onWindowChange, previousWindowChange_);
    catchSignal(SIGCONT, onContinue, previousContinue_);
    inputReader_.start(input_);
    active_ = 1;
  }
  fitToSize();
  present(screen);
}

// Taken from the first change on, so a stop in the middle gives back what was done. Started in
// the background (`lumitakt &`), the change of modes stops the process (SIGTTOU) before the
// screen is touched: what the shell shows stays, and the retake after fg does all.
void TerminalFrontEnd::take() noexcept {
  taken_ = 1;
  outputCut_ = 0;
  const termios raw = rawModeOf(original_);
  tcsetattr(input_, TCSANOW, &raw);
  if (!taken_) {
    // Given back by a stop the change came in, then made once continued: undone.
    tcsetattr(input_, TCSANOW, &original_);
    return;
  }
  if (tcgetattr(input_, &raw_) != 0) raw_ = raw;
  heldError_.hold(output_);
  if (!notice_.empty()) {
    std::fprintf(stderr, "%s\n", notice_.c_str());
    std::fflush(stderr);
    notice_.clear();
  }
  screenTaken_ = 1;
  writeAll(enterSequence);
  if (!title_.empty()) writeAll(title_);
}

// Complete before it says so: a handler that comes in the middle does it all again.
void TerminalFrontEnd::giveBack() noexcept {
  if (!taken_) return;
  const long long giveUpAt = TerminalInput::nowNanoseconds() + restoreWaitNanoseconds;
  const bool cancelled = !screenTaken_ || !outputCut_ || writeAll({cancelSequence, 1}, giveUpAt);
  const bool restored =
      !screenTaken_ || writeAll({restoreSequence, sizeof restoreSequence - 1}, giveUpAt);
  // The title it had, where one was set as the screen was taken.
  if (screenTaken_ && !title_.empty()) writeAll(terminalTitleRestore, giveUpAt);
  tcsetattr(input_, TCSANOW, &original_);
  // What was held would wait on a stuck terminal too: it is let go.
  if (!cancelled || !restored) {
    heldError_.drop();
  } else {
    heldError_.release();
  }
  screenTaken_ = 0;
  taken_ = 0;
}

void TerminalFrontEnd::fitToSize() {
  size_ = sizeOf(output_);
  renderer_.invalidate();
  redrawPending_ = true;
  shownMessage_.clear();
  // Centred, as a picture smaller than the screen is.
  renderer_.setRows(rowsFor(size_));
  renderer_.setOrigin(size_.rows > gridRows ? (size_.rows - gridRows) / 2 + 1 : 1,
                      size_.columns > gridColumns ? (size_.columns - gridColumns) / 2 + 1 : 1);
}

void TerminalFrontEnd::present(const Screen& screen) {
  if (!active_ || gone_) return;
  if (continuedSinceLook) {
    continuedSinceLook = 0;
    termios now{};
    if (taken_ && tcgetattr(input_, &now) == 0 && !sameMode(now, raw_)) retakeWanted = 1;
  }
  if (retakeWanted) {
    // Continued in the background (bg), the terminal is the shell's until fg: the strobe goes
    // on unseen. Then whatever the shell did with the modes and the screen meanwhile, all of
    // it is put back and shown afresh.
    if (!inForegroundOf(input_)) return;
    retakeWanted = 0;
    take();
    terminalResized = 1;
  }
  if (!taken_) return;
  if (terminalResized) {
    terminalResized = 0;
    fitToSize();
  }
  if (!redrawPending_ && screen.generation() == shownGeneration_) return;
  shownGeneration_ = screen.generation();
  redrawPending_ = false;
  frame_.clear();
  if (!tooNarrow(size_) && renderer_.render(screen, frame_)) {
    shownMessage_.clear();
    writeAll(frame_);
    return;
  }
  // Until the terminal grows or the screen needs fewer rows: the next frame starts afresh.
  renderer_.invalidate();
  const std::string message = sizeMessage(size_, renderer_.rowsNeeded());
  if (message == shownMessage_) return;
  shownMessage_ = message;
  writeAll("\x1b[0m\x1b[2J\x1b[1;1H" + message);
}

void TerminalFrontEnd::beforePoll(const Screen& screen, KeyQueue& keys) {
  present(screen);
  if (active_ && taken_ && !gone_) readKeys(keys);
}

// Each arrival is parsed at the time it came, so an Esc that came well before the next key is
// the Esc key however late the poll. Only the keys the queue has room for are kept: a paste's
// others would be dropped by the queue anyway. A terminal that has gone (end of file, an
// error) ends the program as a hang-up does, unless hang-ups are ignored.
void TerminalFrontEnd::readKeys(KeyQueue& keys) {
  bool lostAfterThem = false;
  const bool open = inputReader_.take(arrivals_, lostAfterThem);
  const std::size_t room = KeyQueue::capacity - keys.size();
  keys_.clear();
  for (const TerminalInput::Arrival& arrival : arrivals_) {
    if (arrival.followsLoss) parser_.dropUnfinished();
    parser_.feed(arrival.bytes, arrival.nanoseconds, keys_, room);
  }
  // A burst cut by the bytes a poll holds may end in part of a sequence, such as the Esc of
  // an arrow whose rest was dropped: it is dropped too, rather than left to become the Esc key.
  if (lostAfterThem) parser_.dropUnfinished();
  parser_.feed({}, TerminalInput::nowNanoseconds(), keys_, room);
  for (const std::string& key : keys_) keys.push(key);
  if (!open && !hangUpIgnored()) endProgram(128 + SIGHUP);
  // Under nohup a hang-up was meant to change nothing: the strobe goes on unseen until a signal
  // ends it.
  if (!open) gone_ = true;
}

// Only while the terminal is ours: the rest of a frame that a stop interrupted is dropped
// rather than left on the shell's screen, and the redraw after it shows all. A terminal that
// takes no more output holds up a frame until the program is asked to end, and a restore
// until `giveUpAt`.
bool TerminalFrontEnd::writeAll(std::string_view bytes, long long giveUpAt) noexcept {
  while (!bytes.empty() && taken_) {
    const ssize_t written = write(writer_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0 || (errno != EAGAIN && errno != EINTR)) return false;  // the terminal is gone
    int waitMilliseconds = 100;
    if (giveUpAt != noWaitLimit) {
      const long long left = giveUpAt - TerminalInput::nowNanoseconds();
      waitMilliseconds = static_cast<int>(std::clamp(left / 1'000'000 + 1, 0LL, 100LL));
      if (left <= 0) waitMilliseconds = 0;
    }
    if (waitMilliseconds == 0 || (giveUpAt == noWaitLimit && requestedProgramEnd() != 0)) {
      outputCut_ = 1;
      return false;
    }
    if (errno == EAGAIN) {
      pollfd writable{writer_, POLLOUT, 0};
      poll(&writable, 1, waitMilliseconds);
    }
  }
  return bytes.empty();
}

void TerminalFrontEnd::restore() {
  const SignalsHeld held;  // a signal meanwhile waits until all is back
  if (!active_) return;
  inputReader_.stop();
  giveBack();
  sigaction(SIGWINCH, &previousWindowChange_, nullptr);
  sigaction(SIGCONT, &previousContinue_, nullptr);
  active_ = 0;
}

// A program still running at its next poll was stopped and has gone on: it takes all back.
void TerminalFrontEnd::restoreFromSignal() noexcept {
  giveBack();
  retakeWanted = 1;
}

}  // namespace

// The first of standard input, output and error that is a terminal, opened afresh for reading
// and writing; else the controlling terminal; -1 for none.
int terminalOpenedAgain() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (!isatty(stream)) continue;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", stream);
    if (const int terminal = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC); terminal >= 0)
      return terminal;
  }
  return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// Which of the two is no terminal, as the user redirected it.
std::string notATerminal(bool input, bool output) {
  return input && output ? "standard input and output are not a terminal"
         : input         ? "standard input is not a terminal"
                         : "standard output is not a terminal";
}

std::unique_ptr<FrontEnd> openTerminalFrontEnd(int inputFd, int outputFd, std::string& error,
                                               std::string notice, std::string_view title) {
  termios original{};
  if (!isatty(inputFd) || !isatty(outputFd) || tcgetattr(inputFd, &original) != 0) {
    error = notATerminal(!isatty(inputFd), !isatty(outputFd));
    return nullptr;
  }
  if (const TerminalSize size = sizeOf(outputFd); tooNarrow(size)) {
    error = sizeMessage(size, 0);
    return nullptr;
  }
  if (!cp852MappingAvailable()) {
    error = "iconv cannot convert code page 852 (glibc's CP852 module is missing)";
    return nullptr;
  }
  return std::make_unique<TerminalFrontEnd>(inputFd, outputFd, original, std::move(notice),
                                            terminalTitleSequence(title, std::getenv("TERM")));
}

std::unique_ptr<FrontEnd> openTerminalFrontEnd(std::string& error, std::string notice,
                                               std::string_view title) {
  const bool inputElsewhere = !isatty(STDIN_FILENO);
  const bool outputElsewhere = !isatty(STDOUT_FILENO);
  if (!inputElsewhere && !outputElsewhere)
    return openTerminalFrontEnd(STDIN_FILENO, STDOUT_FILENO, error, std::move(notice), title);
  // Redirected (`> file`, nohup), the terminal the program was started from is still there:
  // on the other standard stream or standard error, which the held lines then wait for, or
  // else as the controlling terminal.
  const int terminal = terminalOpenedAgain();
  if (terminal < 0) {
    error =
        notATerminal(inputElsewhere, outputElsewhere) + ", and there is no controlling terminal";
    return nullptr;
  }
  auto frontEnd = openTerminalFrontEnd(terminal, terminal, error, std::move(notice), title);
  if (!frontEnd) {
    close(terminal);
    return nullptr;
  }
  static_cast<TerminalFrontEnd&>(*frontEnd).closeAtEnd(terminal);
  return frontEnd;
}
