// The command line of lumitakt-headless.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/headless_front_end.h"

struct HeadlessOptions {
  std::vector<ScriptStep> script;
  std::optional<double> calibrationSeconds;  // unset: the real clock
  std::string screenshotPath;                // "" for none, likewise below
  std::string statePath;
  std::string tracePath;
  bool helpWanted = false;
  bool versionWanted = false;
};

extern const char* const headlessSynopsis;
extern const char* const headlessHelp;  // what follows the synopsis under --help

// Returns false with a message when the command line is not understood.
bool parseHeadlessOptions(int argc, char** argv, HeadlessOptions& options, std::string& error);
