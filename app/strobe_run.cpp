/*
 * Flashes the LED while the user adjusts it, one key per round. A round rounds frequency, derives
 * the loop counts from it, redraws, then pulses until a key comes. That key may change frequency
 * or dutySteps, the globals the pulse code works from, or end the run. The counts are recomputed
 * only at the top of a round, so a change takes effect there.
 */
#include "app/strobe_run.h"

#include <cstdint>

#include "app/extended_precision.h"
#include "app/pulse_timing.h"
#include "platform/platform.h"
#include "screen/big_text.h"
#include "screen/frames.h"

namespace {

// The zero byte is built by count, since a string made from a plain literal starting with it would
// come out empty.
std::string extendedKey(char scanCode) {
  return std::string(1, '\0') + scanCode;
}

}  // namespace

const std::string keyF1 = extendedKey(59);
const std::string keyF2 = extendedKey(60);
const std::string keyF3 = extendedKey(61);
const std::string keyF4 = extendedKey(62);
const std::string keyF5 = extendedKey(63);
const std::string keyUp = extendedKey(72);
const std::string keyDown = extendedKey(80);
const std::string keyLeft = extendedKey(75);
const std::string keyRight = extendedKey(77);
const std::string keyPgUp = extendedKey(73);
const std::string keyPgDn = extendedKey(81);
const std::string keyEsc = "\x1b";

std::string lastKey;

void (*strobeRedrawObserver)() = nullptr;

namespace {

// A positive number in decimal with the leading space BASIC's STR$ gives it.
std::string spacedNumber(long value) {
  return " " + std::to_string(value);
}

// Frequencies move in extended precision and are stored back as singles.
void addToFrequency(const Extended& step) {
  frequency = static_cast<float>(Extended{frequency} + step);
}

// The nearest extended value to 0.1, as an x87 holds 0.1L.
const Extended tenthHertz = Extended{1} / Extended{10};

void drawDutyBar() {
  const float xEnd = static_cast<float>(Extended{dutySteps * 639} / Extended{20});
  fillRect(0, 350, xEnd, 360, 4);
  // Painting the rest in colour 0 wipes the longer bar left when the duty goes down; 2 steps put
  // xEnd at 63.9.
  fillRect(xEnd, 350, 639, 360, 0);
  outlineRect(0, 349, 639, 361, 8);
}

void drawDutyLine() {
  printCentered(24, " Kit\x94lt\x82s:" + spacedNumber(dutySteps * 5) + "% ");
}

// Returns whether the key was Esc. Keys compare as whole strings, the first match wins.
bool applyKey(const std::string& key) {
  if (key == keyEsc) return true;
  if (key == keyPgUp) {
    addToFrequency(Extended{1});
  } else if (key == keyPgDn) {
    addToFrequency(Extended{-1});
  } else if (key == keyF1) {
    frequency = 100.0f;
  } else if (key == keyF2) {
    frequency = 200.0f;
  } else if (key == keyF3) {
    frequency = 300.0f;
  } else if (key == keyF4) {
    frequency = 400.0f;
  } else if (key == keyF5) {
    frequency = 500.0f;
  } else if (key >= "1" && key <= "9") {  // std::string compares as unsigned bytes
    // Extended keys start with a zero byte and so sort below "1"; the key 5 gives 50 Hz.
    frequency = static_cast<float>(10 * (key[0] - '0'));
  } else if (key == keyUp) {
    addToFrequency(tenthHertz);
  } else if (key == keyDown) {
    addToFrequency(-tenthHertz);
  } else if (key == keyLeft) {
    if (--dutySteps == 0) dutySteps = 1;
  } else if (key == keyRight) {
    if (++dutySteps == 21) dutySteps = 20;
  }
  return false;
}

}  // namespace

std::string frequencyText() {
  const long tenths = static_cast<long>(
      boost::multiprecision::floor(Extended{frequency} * Extended{10} + Extended{0.5}));
  std::string text = spacedNumber(tenths);
  // At 50 Hz " 500" becomes " 50,0 Hz", 8 bytes, and gains one space below; 2 Hz gives 7 bytes and
  // gains two.
  text = text.substr(0, text.size() - 1) + "," + text.back() + " Hz";
  if (text.size() == 8) text = " " + text;
  if (text.size() == 7) text = "  " + text;
  return text;
}

void runStrobe() {
  bool quitRequested = false;
  while (!quitRequested) {
    roundFrequency();
    computeLoopCounts();
    setTextColor(14);
    printBigText(frequencyText(), 10, 1);
    setTextColor(7);
    drawDutyBar();
    drawDutyLine();
    if (strobeRedrawObserver != nullptr) strobeRedrawObserver();
    quitRequested = applyKey(pulseUntilKey());
    // PgDn at 2 Hz leaves 1, pulled back to 2 here before the next round computes the counts,
    // which stops with an error at 0 Hz.
    clampFrequency();
  }
  lastKey = keyEsc;
}
