#include "platform/terminal/terminal_front_end.h"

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

volatile std::sig_atomic_t terminalResized = 0;
// Set when the process goes on after a stop, during which the shell had the terminal and its
// own modes, or after a signal-time restore that the process outlived (a stop the kernel
// discarded, as it does for an orphaned process group).
volatile std::sig_atomic_t retakeWanted = 0;

void onWindowChange(int) {
  terminalResized = 1;
}

void onContinue(int) {
  retakeWanted = 1;
  noteProcessContinued();  // in place of the exit guards' handler while the terminal is held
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
        original_(original),
        notice_(std::move(notice)),
        title_(std::move(title)) {
    frame_.reserve(64 * 1024);
    keys_.reserve(64);
    arrivals_.reserve(64);
  }
  ~TerminalFrontEnd() override { restore(); }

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
  void writeAll(std::string_view bytes) noexcept;
  void take() noexcept;
  void giveBack() noexcept;
  void restore();

  int input_;
  int output_;
  termios original_;
  // Between enterGraphicsMode and the end: the program wants the terminal.
  volatile std::sig_atomic_t active_ = 0;
  // Raw mode and the alternate screen in force; not while stopped and given back.
  volatile std::sig_atomic_t taken_ = 0;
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
};

void TerminalFrontEnd::enterGraphicsMode(const Screen& screen) {
  if (!active_) {
    take();
    retakeWanted = 0;  // just taken
    catchSignal(SIGWINCH, onWindowChange, previousWindowChange_);
    catchSignal(SIGCONT, onContinue, previousContinue_);
    inputReader_.start(input_);
    active_ = 1;
  }
  fitToSize();
  present(screen);
}

// Taken from the first change on, so a stop in the middle gives back what was done.
void TerminalFrontEnd::take() noexcept {
  taken_ = 1;
  const termios raw = rawModeOf(original_);
  tcsetattr(input_, TCSANOW, &raw);
  heldError_.hold(output_);
  if (!notice_.empty()) {
    std::fprintf(stderr, "%s\n", notice_.c_str());
    std::fflush(stderr);
    notice_.clear();
  }
  writeAll(enterSequence);
  if (!title_.empty()) writeAll(title_);
}

// Complete before it says so: a handler that comes in the middle does it all again.
void TerminalFrontEnd::giveBack() noexcept {
  if (!taken_) return;
  writeAll({restoreSequence, sizeof restoreSequence - 1});
  if (!title_.empty()) writeAll(terminalTitleRestore);
  tcsetattr(input_, TCSANOW, &original_);
  heldError_.release();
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
  if (!active_) return;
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
  if (active_ && taken_) readKeys(keys);
}

// Each arrival is parsed at the time it came, so an Esc that came well before the next key is
// the Esc key however late the poll. Only the keys the queue has room for are kept: a paste's
// others would be dropped by the queue anyway. A terminal that has gone (end of file, an
// error) ends the program as a hang-up does.
void TerminalFrontEnd::readKeys(KeyQueue& keys) {
  const bool open = inputReader_.take(arrivals_);
  const std::size_t room = KeyQueue::capacity - keys.size();
  keys_.clear();
  for (const TerminalInput::Arrival& arrival : arrivals_) {
    if (arrival.followsLoss) parser_.dropUnfinished();
    parser_.feed(arrival.bytes, arrival.nanoseconds, keys_, room);
  }
  parser_.feed({}, TerminalInput::nowNanoseconds(), keys_, room);
  for (const std::string& key : keys_) keys.push(key);
  if (!open) endProgram(128 + SIGHUP);
}

// Only while the terminal is ours: the rest of a frame that a stop interrupted is dropped
// rather than left on the shell's screen, and the redraw after it shows all.
void TerminalFrontEnd::writeAll(std::string_view bytes) noexcept {
  while (!bytes.empty() && taken_) {
    const ssize_t written = write(output_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      pollfd writable{output_, POLLOUT, 0};
      poll(&writable, 1, 100);
    } else if (written == 0 || errno != EINTR) {
      return;  // the terminal is gone: nothing left to show it to
    }
  }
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

std::unique_ptr<FrontEnd> openTerminalFrontEnd(int inputFd, int outputFd, std::string& error,
                                               std::string notice, std::string_view title) {
  termios original{};
  if (!isatty(inputFd) || !isatty(outputFd) || tcgetattr(inputFd, &original) != 0) {
    error = "standard input and output are not a terminal";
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
  return openTerminalFrontEnd(STDIN_FILENO, STDOUT_FILENO, error, std::move(notice), title);
}
