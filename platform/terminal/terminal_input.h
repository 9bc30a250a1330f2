// The bytes a terminal sends, read as they arrive and kept with the time each read took them.
// A person's Esc and then a key are two arrivals however long the program takes to look; a
// terminal's Alt+key is one write and so one arrival. A thread of its own does the reading
// while the program is busy flashing; each poll takes what came, in order, and reads what is
// waiting right then itself.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Whether this process may read `terminal` now: false only for a controlling terminal whose
// foreground is another process group (a job put in the background), whose bytes are that
// group's. Anything that is no controlling terminal of ours is always ours to read.
bool inForegroundOf(int terminal);

class TerminalInput {
 public:
  struct Arrival {
    std::string bytes;
    long long nanoseconds;  // on the monotonic clock
    bool followsLoss;       // bytes that came before it were dropped
  };

  // What waits for a poll at most: far more than the keys the key queue can take, so only a
  // paste or a flood reaches it, and what comes beyond it is dropped as the PC's full buffer
  // drops what is typed into it.
  static constexpr std::size_t heldBytesLimit = 4096;

  TerminalInput() = default;
  ~TerminalInput() { stop(); }
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // The monotonic clock the arrivals are timed on.
  static long long nowNanoseconds();

  // Starts reading `input` (a terminal in raw mode, VMIN = VTIME = 0); stop ends it.
  void start(int input);
  void stop();

  // Everything that arrived since the last call, with what is waiting now, oldest first.
  // False once the terminal has gone (end of file, an error): it ends as a hang-up does.
  // Nothing is read while the process is in the background; that is no error.
  bool take(std::vector<Arrival>& arrivals);
  // The same, and whether bytes that came after the last of them were dropped: a sequence
  // they leave unfinished is then never finished.
  bool take(std::vector<Arrival>& arrivals, bool& lostAfterThem);

 private:
  void readWhileOpen();
  // Reads what is waiting, without blocking; under mutex_, so reads keep their order.
  void readWaiting(long long nowNanoseconds);
  void keep(const char* bytes, std::size_t count, long long nowNanoseconds);

  int input_ = -1;
  int wake_[2] = {-1, -1};  // a byte on it ends the thread
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Arrival> arrived_;
  std::size_t heldBytes_ = 0;
  bool lost_ = false;        // bytes dropped since the last one kept
  bool background_ = false;  // at the last look
  bool gone_ = false;
};
