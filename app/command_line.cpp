#include "app/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/headless_front_end.h"

namespace {

const char* const lumitaktUsage =
    "usage: lumitakt\n"
    "       lumitakt --check-timing [SECONDS] [--plot FILE.png] [--json]\n"
    "       lumitakt --help | --version\n"
    "Flashes an LED on parallel-port D0 at the rate and duty cycle set from the keyboard.\n"
    "--check-timing runs the pulses at 50 and 500 Hz for SECONDS (30) with nothing on display,\n"
    "on the emulated port unless LUMITAKT_PORT names one, and reports how exact they were.\n"
    "LUMITAKT_PORT chooses the port: /dev/parportN, gpiochipN:LINE or emulated.\n";

}  // namespace

const char* lumitaktUsageText() {
  return lumitaktUsage;
}

const char* lumitaktVersion() {
  return LUMITAKT_VERSION;
}

int finishAnswer(std::string_view program) {
  // Closed, so that an error only the close finds (a full disk behind it) is seen too; errno
  // then tells the failed write's reason, whether it came at the close or before.
  const bool failedBefore = std::ferror(stdout) != 0;
  if (std::fclose(stdout) == 0 && !failedBefore) return 0;
  std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(program.size()), program.data(),
               std::strerror(errno != 0 ? errno : EIO));
  return 1;
}

int printVersion(std::string_view program) {
  std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(), lumitaktVersion());
  return finishAnswer(program);
}

int answerLumitaktArguments(int argc, char** argv) {
  if (argc <= 1) return -1;
  const std::string_view first = argv[1];
  if (argc == 2 && first == "--help") {
    std::fputs(lumitaktUsage, stdout);
    return finishAnswer("lumitakt");
  }
  if (argc == 2 && first == "--version") return printVersion("lumitakt");
  // --help and --version stand alone: what follows either is the argument not understood.
  const bool known = first == "--help" || first == "--version";
  const std::string unknown = printableText(known ? argv[2] : argv[1]);
  std::fprintf(stderr, "lumitakt: unknown argument \"%s\"\n%s", unknown.c_str(), lumitaktUsage);
  return commandLineUsageStatus;
}
