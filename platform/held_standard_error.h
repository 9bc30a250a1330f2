// Holds what goes to standard error while the terminal front end shows the grid on that same
// terminal: written then, a line lands on the grid and vanishes with the alternate screen.
// Meanwhile standard error is a file in memory; release() points it back at the terminal and
// writes there what was held, once the terminal is restored. The message on the grid itself
// is drawn as ever. The SDL front end holds it too, while it opens the console's display: what
// Mesa says there about each driver it tried is dropped when the display works.
#pragma once

class HeldStandardError {
 public:
  HeldStandardError() = default;
  HeldStandardError(const HeldStandardError&) = delete;
  HeldStandardError& operator=(const HeldStandardError&) = delete;
  ~HeldStandardError() { release(); }

  // Starts holding when standard error is the terminal `terminalFd` is on; otherwise, or when
  // no memory file can be made, lines go out as they come.
  void hold(int terminalFd) noexcept;
  // Starts holding whatever standard error is.
  void hold() noexcept;
  // Async-signal-safe; nothing happens when nothing is held.
  void release() noexcept;
  // Points standard error back without writing what was held.
  void drop() noexcept;

 private:
  void end(bool writeHeld) noexcept;

  int standardError_ = -1;  // standard error as it was
  int held_ = -1;           // the memory file standing in for it
};
