// Everything a front end (SDL2 window, text terminal, headless) does for the program. The
// platform services call these hooks; none of them runs inside the pulse loops.
#pragma once

#include "platform/key_queue.h"
#include "platform/screen.h"

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  virtual void enterGraphicsMode(const Screen&) {}
  virtual void leaveGraphicsMode() {}
  // Called by pollKey before it takes a key: show the screen if it changed, move waiting
  // input into the queue. Runs once per flash period, so it must stay cheap.
  virtual void beforePoll(const Screen&, KeyQueue&) {}
  // Called by pollKey when it found no key waiting.
  virtual void afterEmptyPoll(KeyQueue&) {}
  // Called by timeOfDay before it reads the clock, so what was drawn is on display while
  // the calibration runs.
  virtual void beforeClockRead(const Screen&) {}
  // Whether someone can see the screen and answer "Hit any key to return to system".
  virtual bool interactive() const { return false; }
  // Called once as the program ends, after the port is at 0.
  virtual void programEnding(int /*status*/) {}
  // Called from a signal handler as the program dies or stops: put the display or terminal
  // back with async-signal-safe calls only. A front end that goes on after a stop takes it
  // again itself.
  virtual void restoreFromSignal() noexcept {}
};
