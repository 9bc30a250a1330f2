// A whole machine in memory for running the program flow in a test: the headless front end
// typing a script, a clock that makes every calibration measure the same time, and a port
// whose writes cost nothing.
#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/program_flow.h"
#include "platform/headless_front_end.h"
#include "platform/machine.h"

namespace program_harness {

inline std::vector<ScriptStep> typing(std::initializer_list<std::string> keys) {
  std::vector<ScriptStep> script;
  for (const std::string& key : keys) script.push_back({key});
  return script;
}

// A pause of no time: the step the script spends on it lets the program draw once more.
inline ScriptStep noPause() {
  return {"", std::chrono::milliseconds(0)};
}

// Also keeps what the screen showed at each clock read (the calibration reads it twice).
class WatchingFrontEnd final : public HeadlessFrontEnd {
 public:
  using HeadlessFrontEnd::HeadlessFrontEnd;

  void beforeClockRead(const Screen& screen) override {
    shownAtClockRead.push_back(screen);
    if (keyToTypeAtClockRead == shownAtClockRead.size()) keysAtClockRead->push(keyTyped);
  }
  void leaveGraphicsMode() override { ++graphicsLeft; }

  std::vector<Screen> shownAtClockRead;
  int graphicsLeft = 0;
  // Types keyTyped at the given clock read (1-based; 0 for never), as a user might during
  // the calibration.
  std::size_t keyToTypeAtClockRead = 0;
  std::string keyTyped;
  KeyQueue* keysAtClockRead = nullptr;
};

struct TestMachine {
  explicit TestMachine(std::vector<ScriptStep> script, double calibrationSeconds = 1.5)
      : frontEnd(std::move(script)), clock({0.0, calibrationSeconds}) {
    frontEnd.keysAtClockRead = &keys;
  }

  void install() { installMachine({&screen, &frontEnd, &keys, &clock, &port}); }

  Screen screen;
  KeyQueue keys;
  WatchingFrontEnd frontEnd;
  SequenceClock clock;
  EmulatedPort port{0};
};

// Keeps every screen as it is shown: at each poll and each clock read.
class ScreenCollector final : public HeadlessFrontEnd {
 public:
  using HeadlessFrontEnd::HeadlessFrontEnd;

  void beforePoll(const Screen& screen, KeyQueue&) override { shown.push_back(screen); }
  void beforeClockRead(const Screen& screen) override { shown.push_back(screen); }
  bool interactive() const override { return true; }

  std::vector<Screen> shown;
};

// The whole program run on `script`, as an interactive console: every screen it showed.
inline std::vector<Screen> screensShown(std::vector<ScriptStep> script,
                                        double calibrationSeconds = 1.5) {
  Screen screen;
  KeyQueue keys;
  ScreenCollector frontEnd(std::move(script));
  SequenceClock clock({0.0, calibrationSeconds});
  EmulatedPort port{0};
  installMachine({&screen, &frontEnd, &keys, &clock, &port});
  lumitaktMain();
  installMachine(Machine{});
  return frontEnd.shown;
}

}  // namespace program_harness
