// The command-line convention both programs keep: --help prints a short usage on standard
// output, --version the version, each with status 0 (1 when it could not be written);
// anything not understood prints the usage on standard error with status 2.
#pragma once

#include <string_view>

inline constexpr int commandLineUsageStatus = 2;

// "0.1.0": the version the build was made from.
const char* lumitaktVersion();

// Ends an answer written on standard output, as coreutils do: 0 once it is all written, else
// "PROGRAM: write error: REASON" on standard error and 1 (a full disk, a closed output).
int finishAnswer(std::string_view program);

// Prints "PROGRAM VERSION" on standard output; returns what finishAnswer does.
int printVersion(std::string_view program);

// lumitakt's usage, as --help prints it.
const char* lumitaktUsageText();

// For lumitakt itself, which takes no arguments but these two (and
// --check-timing, which main hands to the timing check): the status to exit with at
// once, or -1 when there are no arguments and the program is to run.
int answerLumitaktArguments(int argc, char** argv);
