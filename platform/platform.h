// The screen, keyboard, clock and port services the program logic calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/port/phase_length.h"

// Display
void clearScreen();
void enterGraphicsMode();
void setTextColor(int colour);
void locate(int row, int column);
void writeText(std::string_view text, bool lineAdvance);
void fillRect(float x1, float y1, float x2, float y2, int colour);
void outlineRect(float x1, float y1, float x2, float y2, int colour);
void setPaletteEntry(int index, long colour);
void leaveGraphicsMode();
[[noreturn]] void stopWithError(std::string_view message);

// Keyboard: "" when no key is waiting, else one byte, or a zero byte and the scan code.
std::string pollKey();

// Clock: read in pairs around what it times; the first of a pair reads 0, the second the
// seconds since (see MonotonicClock).
float timeOfDay();

// Port
void writeDataPort(std::uint8_t value);
// An edge of a pulse train: once the phase that runs has lasted its time, `value` is written
// once and held for `length`. The clock, not the CPU, says when: the phases of one train
// follow each other at their deadlines, summed exactly from its first edge, and any other
// service ends the train.
void holdDataPort(std::uint8_t value, const PhaseLength& length);
