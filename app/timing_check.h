// lumitakt --check-timing: the real pulse engine, in the class the program would run in, on a
// port with nothing on display, for a set time; then how exact its flashes were at 50 and
// 500 Hz, what the machine itself allows, and what would help most.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/timing_check_report.h"
#include "platform/port/edge_clock.h"
#include "platform/port/port.h"
#include "platform/port/port_selection.h"

struct TimingCheckOptions {
  double seconds = 30;
  std::string plotFile;  // "" for none
  bool json = false;
};

inline constexpr double longestCheckSeconds = 3600;

// The arguments after "--check-timing": [SECONDS] [--plot FILE.png] [--json]. Returns false
// with the reason in `error` for anything else.
bool parseTimingCheckArguments(int argc, char** argv, TimingCheckOptions& options,
                               std::string& error);

// What a check runs on; tests give a fixture clock, a port of their own and a canned floor.
struct TimingCheckEnvironment {
  Port* port = nullptr;
  std::string portName;
  EdgeClock* edgeClock = nullptr;
  std::string timingLine;  // offerRealTime's
  std::function<CoreStalls(double seconds)> measureFloor;
  std::filesystem::path root = "/";  // for what the machine says of itself
  bool showProgress = false;         // standard error is a terminal
};

// The floor takes a tenth of the time, each rate the rest in halves.
TimingCheckFigures runTimingCheck(double seconds, const TimingCheckEnvironment& environment);

// The whole mode, for main: `arguments` from --check-timing on. 0 with a report, 1 when the
// engine could not run (the port refused), 2 for a bad command line.
struct TimingCheckCommand {
  PortAccess* access = nullptr;
  std::filesystem::path root = "/";
  const char* lumitaktPort = nullptr;  // LUMITAKT_PORT, null when unset
  std::function<std::string()> offerRealTime;
  std::function<CoreStalls(double seconds)> measureFloor;  // in the class the pulses get
  EdgeClock* edgeClock = nullptr;                          // null: CLOCK_MONOTONIC
};
int runTimingCheckCommand(int argc, char** argv, const TimingCheckCommand& command);
