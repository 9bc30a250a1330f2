// Saves a screen as a 640 x 480 RGB PNG through its palette.
#pragma once

#include <string>

#include "platform/screen.h"

// Returns false and describes the failure in `error` when the file cannot be written.
bool saveScreenPng(const Screen& screen, const std::string& path, std::string& error);
