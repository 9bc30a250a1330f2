#include "app/program_flow.h"

#include <string>

#include "app/pulse_timing.h"
#include "app/strobe_run.h"
#include "platform/platform.h"
#include "screen/big_text.h"
#include "screen/frames.h"

bool quitConfirmed = false;

namespace {

// Letters a-z only, byte by byte, as the quit question needs.
std::string toUpperAscii(std::string text) {
  for (char& byte : text)
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
  return text;
}

void askWhetherToQuit() {
  clearScreen();
  printCentered(10, "Biztosan ki akar l\x82pni? (I/N)");
  // An empty poll or another key just polls again; a lower-case i or n counts, because the key is
  // raised before the test.
  do {
    lastKey = toUpperAscii(pollKey());
  } while (lastKey != "I" && lastKey != "N");
}

[[noreturn]] void exitProgram() {
  clearScreen();
  setPaletteEntry(0, 0);
  setTextColor(7);
  leaveGraphicsMode();
  endProgram(0);
}

}  // namespace

void showTitleAndCalibrate() {
  clearScreen();
  setTextColor(9);
  drawBox(1, 2, 78, 5);
  setTextColor(15);
  printCentered(2, "Lumitakt");
  setTextColor(7);
  printCentered(4, "Szoftveres stroboszk\xa2p a p\xa0rhuzamos port D0 vonal\xa0n");
  setTextColor(9);
  drawBox(13, 21, 40, 7);
  setTextColor(14);
  printCentered(15, "Id\x8bz\xa1t\x82s be\xa0ll\xa1t\xa0sa.");
  setTextColor(7);
  printCentered(17, "K\x82rem v\xa0rjon!");
  calibrate();
  setTextColor(1);
  drawBox(28, 2, 78, 3);
  setTextColor(7);
  printCentered(29,
                "Frekvencia: Fel, Le, PgUP, PgDn, 0...9, F1...F5        Kit\x94lt\x82s: Bal, Jobb");
}

int lumitaktMain() {
  lastKey = "";
  quitConfirmed = false;
  try {
    buildBigTables();
    clearScreen();
    enterGraphicsMode();
    showTitleAndCalibrate();
    while (!quitConfirmed) {
      pollKey();  // a key typed during the title screen or right after a run is dropped
      if (lastKey != keyEsc) {
        runStrobe();
        continue;
      }
      askWhetherToQuit();
      if (lastKey == "I") {
        quitConfirmed = true;
      } else {
        clearScreen();
        // Calibration also puts frequency back to 50 Hz and dutySteps to 2, so answering N drops
        // the user's settings.
        showTitleAndCalibrate();
      }
    }
    exitProgram();
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
}
