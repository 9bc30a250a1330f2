// The command line of lumitakt-headless.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless_front_end.h"

// Edges the trace holds for its writer: at 500 Hz, a minute of a file that takes nothing.
constexpr std::size_t defaultTraceBufferEdges = 1 << 16;
constexpr std::size_t mostTraceBufferEdges = 1 << 24;

struct HeadlessOptions {
  std::vector<ScriptStep> script;
  std::optional<double> calibrationSeconds;  // unset: the real clock
  std::string screenshotPath;                // "" for none, likewise below
  std::string statePath;
  std::string tracePath;
  std::size_t traceBufferEdges = defaultTraceBufferEdges;
  bool realTimeWanted = false;  // the pulses in real time where granted, as lumitakt's
  bool helpWanted = false;
  bool versionWanted = false;
};

extern const char* const headlessSynopsis;
extern const char* const headlessHelp;  // what follows the synopsis under --help

// Returns false with a message when the command line is not understood.
bool parseHeadlessOptions(int argc, char** argv, HeadlessOptions& options, std::string& error);
