// The PC keyboard's scan codes for the keys the front ends report, and what Shift, Ctrl and
// Alt make of them, as a PC's keyboard BIOS gives them. Both front ends turn their keys into
// these, so a modified key reaches the program as its own key, never as the plain one.
#pragma once

#include <cstdint>
#include <string>

enum PcScanCode : std::uint8_t {
  scanShiftTab = 15,
  scanF1 = 59,  // F2-F10 follow: 60-68
  scanF10 = 68,
  scanHome = 71,
  scanUp = 72,
  scanPgUp = 73,
  scanLeft = 75,
  scanRight = 77,
  scanEnd = 79,
  scanDown = 80,
  scanPgDn = 81,
  scanInsert = 82,
  scanDelete = 83,
  scanF11 = 133,
  scanF12 = 134,
};

struct KeyModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
};

// The scan code of F1-F12, the arrows, Home, End, PgUp, PgDn, Insert or Delete with
// `modifiers` held: Alt ranks over Ctrl over Shift, and Shift leaves the cursor and editing
// keys as they are (Ctrl+F5 is 98, Ctrl+Left 115, Alt+Up 152, Shift+Up 72).
std::uint8_t modifiedScanCode(std::uint8_t plain, KeyModifiers modifiers);

// Alt with the US key that types `character`, shifted or not (Alt+a and Alt+A are 30, Alt+1
// and Alt+! 120): that key's scan code, or 0 for space and anything else.
std::uint8_t altScanCode(char character);

// The key string of an extended key: a zero byte, then the scan code.
std::string extendedKey(std::uint8_t scanCode);

// Whether `key` is one the front ends may report: one non-zero byte, or a zero byte and a
// scan code from above (Shift+Tab among them).
bool isPcKeyString(const std::string& key);
