// Saves a screen as a 640 x 480 RGB PNG through its palette.
#pragma once

#include <cstdio>
#include <string>

#include "platform/screen.h"

// Writes the PNG to `file` and flushes it; the file stays the caller's to close. Returns false
// with the reason (the system's, for a failed write) in `reason`.
bool saveScreenPng(const Screen& screen, std::FILE* file, std::string& reason);
