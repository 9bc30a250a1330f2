// The keys of both front ends through a real strobe run: a modified key is a key of its own,
// so it redraws like any other key and changes nothing, where the plain key acts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pulse_timing.h"
#include "app/strobe_run.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_front_end.h"
#include "platform/terminal/terminal_keys.h"
#include "screen/big_text.h"
#include "tests/program_harness.h"

namespace {

using program_harness::TestMachine;
using program_harness::typing;

// keepFrequency takes no arguments and returns nothing, so what it records has to live outside it.
// Each run clears the list first.
std::vector<float> redrawnFrequencies;

void keepFrequency() {
  redrawnFrequencies.push_back(frequency);
}

// The frequencies the strobe screen showed, from 50.0 Hz, while `key` was typed once.
std::vector<float> frequenciesShownAround(const std::string& key) {
  TestMachine machine(typing({key}));
  machine.install();
  redrawnFrequencies.clear();
  strobeRedrawObserver = &keepFrequency;
  buildBigTables();
  clearScreen();
  calibrate();
  // ProgramExit is an expected way for the run to end, so it is swallowed and the recorded
  // frequencies are judged instead.
  try {
    runStrobe();
  } catch (const ProgramExit&) {
  }
  // The machine is a local, so it is uninstalled before it is destroyed, and the observer goes
  // with it so that later runs record nothing by accident.
  strobeRedrawObserver = nullptr;
  installMachine(Machine{});
  return redrawnFrequencies;
}

// The second, empty feed carries a much later time, so a parser still holding back an unfinished
// sequence has to release it. A wrong count is reported, but the first key is still returned.
std::string terminalKey(const std::string& bytes) {
  TerminalKeyParser parser;
  std::vector<std::string> keys;
  parser.feed(bytes, 0, keys);
  parser.feed("", 1'000'000'000, keys);
  EXPECT_EQ(keys.size(), 1u) << bytes.size() << " bytes";
  return keys.empty() ? "" : keys.front();
}

// Builds the event by hand, which needs no window, and uses a fresh translator so that no state
// passes between cases.
std::string sdlKey(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  const std::vector<std::string> keys = PcKeyTranslator{}.keysFor(event);
  EXPECT_EQ(keys.size(), 1u) << SDL_GetScancodeName(scancode) << " with " << mod;
  return keys.empty() ? "" : keys.front();
}

struct KeyCase {
  const char* name;
  std::string key;
  float frequencyAfter;
};

TEST(ModifiedKeys, OnlyThePlainKeyActsAndEveryKeyRedraws) {
  // From 50.0, plain F5 jumps to 500.0, PgUp adds 1 and Up adds 0.1; a row that stays at 50.0
  // redraws without acting. The literal for Alt+5 is split because a hex escape would swallow the
  // digit 5.
  const std::vector<KeyCase> cases = {
      {"terminal F5", terminalKey("\x1b[15~"), 500.0f},
      {"terminal Ctrl+F5", terminalKey("\x1b[15;5~"), 50.0f},
      {"terminal Shift+F5", terminalKey("\x1b[15;2~"), 50.0f},
      {"terminal Alt+F5", terminalKey("\x1b[15;3~"), 50.0f},
      {"terminal F11", terminalKey("\x1b[23~"), 50.0f},
      {"terminal PgUp", terminalKey("\x1b[5~"), 51.0f},
      {"terminal Ctrl+PgUp", terminalKey("\x1b[5;5~"), 50.0f},
      {"terminal Ctrl+Up", terminalKey("\x1b[1;5A"), 50.0f},
      {"terminal Alt+5",
       terminalKey("\x1b"
                   "5"),
       50.0f},
      {"SDL F5", sdlKey(SDL_SCANCODE_F5, SDLK_F5, KMOD_NONE), 500.0f},
      {"SDL Ctrl+F5", sdlKey(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL), 50.0f},
      {"SDL Shift+F5", sdlKey(SDL_SCANCODE_F5, SDLK_F5, KMOD_LSHIFT), 50.0f},
      {"SDL Alt+F5", sdlKey(SDL_SCANCODE_F5, SDLK_F5, KMOD_LALT), 50.0f},
      {"SDL F12", sdlKey(SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE), 50.0f},
      {"SDL Up", sdlKey(SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE), 50.1f},
      {"SDL Ctrl+Up", sdlKey(SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL), 50.0f},
      {"SDL Ctrl+PgDn", sdlKey(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_LCTRL), 50.0f},
      {"SDL Alt+5", sdlKey(SDL_SCANCODE_5, SDLK_5, KMOD_LALT), 50.0f},
  };
  for (const KeyCase& c : cases) {
    // The match is exact: one redraw before the key and one after it. A key ignored without a
    // redraw would leave only {50.0} and fail.
    EXPECT_EQ(frequenciesShownAround(c.key), (std::vector<float>{50.0f, c.frequencyAfter}))
        << c.name;
  }
}

}  // namespace
