// The strobe screen: the frequency in big digits, the duty bar and line, and the key
// commands applied while the LED flashes, until Esc.
#pragma once

#include <string>

// PC key strings: a zero byte and the scan code for extended keys, Esc its single byte.
extern const std::string keyF1;
extern const std::string keyF2;
extern const std::string keyF3;
extern const std::string keyF4;
extern const std::string keyF5;
extern const std::string keyUp;
extern const std::string keyDown;
extern const std::string keyLeft;
extern const std::string keyRight;
extern const std::string keyPgUp;
extern const std::string keyPgDn;
extern const std::string keyEsc;

// keyEsc once a run has ended; the program flow also keeps the quit answer here.
extern std::string lastKey;

// Called after each redraw, before the LED flashes again, so the headless tool can log the
// state the screen shows; the program itself leaves it unset.
extern void (*strobeRedrawObserver)();

// The current frequency as the 9-byte text the big digits show, e.g. "  50,0 Hz".
std::string frequencyText();

// Runs the strobe screen until Esc; returns with lastKey = keyEsc.
void runStrobe();
