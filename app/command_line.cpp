#include "app/command_line.h"

#include <cstdio>
#include <string>

#include "platform/headless_front_end.h"

namespace {

const char* const lumitaktUsage =
    "usage: lumitakt\n"
    "       lumitakt --help | --version\n"
    "Flashes an LED on parallel-port D0 at the rate and duty cycle set from the keyboard.\n"
    "LUMITAKT_PORT chooses the port: /dev/parportN, gpiochipN:LINE or emulated.\n";

}  // namespace

const char* lumitaktVersion() {
  return LUMITAKT_VERSION;
}

int printVersion(std::string_view program) {
  std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(), lumitaktVersion());
  return 0;
}

int answerLumitaktArguments(int argc, char** argv) {
  if (argc <= 1) return -1;
  const std::string_view first = argv[1];
  if (argc == 2 && first == "--help") {
    std::fputs(lumitaktUsage, stdout);
    return 0;
  }
  if (argc == 2 && first == "--version") return printVersion("lumitakt");
  // --help and --version stand alone: what follows either is the argument not understood.
  const bool known = first == "--help" || first == "--version";
  const std::string unknown = printableText(known ? argv[2] : argv[1]);
  std::fprintf(stderr, "lumitakt: unknown argument \"%s\"\n%s", unknown.c_str(), lumitaktUsage);
  return commandLineUsageStatus;
}
