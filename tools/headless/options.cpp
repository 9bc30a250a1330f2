#include "tools/headless/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

const char* const headlessSynopsis =
    "usage: lumitakt-headless [--keys \"KEY ...\"] [--calibration-seconds S]\n"
    "                         [--screenshot FILE.png] [--state FILE] [--trace FILE.vcd]\n";

const char* const headlessHelp =
    "Runs Lumitakt on an in-memory screen with the emulated port.\n"
    "  --keys                 keys typed one per empty poll: Esc PgUp PgDn Up Down Left Right\n"
    "                         F1-F5 Enter, a printable character for itself, wait:MS to pause;\n"
    "                         after the last one the program is ended\n"
    "  --calibration-seconds  every calibration measures exactly S seconds (0: Division by zero)\n"
    "  --screenshot           the screen at the end as a 640 x 480 PNG\n"
    "  --state                one JSON line per strobe screen redraw\n"
    "  --trace                the port's D0 line as a VCD file\n";

namespace {

bool parseSeconds(const std::string& text, double& seconds) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  seconds = std::strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0' && std::isfinite(seconds) && seconds >= 0;
}

}  // namespace

bool parseHeadlessOptions(int argc, char** argv, HeadlessOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      options.helpWanted = true;
      continue;
    }
    if (option != "--keys" && option != "--calibration-seconds" && option != "--screenshot" &&
        option != "--state" && option != "--trace") {
      error = "unknown option \"" + std::string(option) + "\"";
      return false;
    }
    if (i + 1 == argc) {
      error = std::string(option) + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    if (option == "--keys") {
      if (!parseKeyScript(value, options.script, error)) return false;
    } else if (option == "--calibration-seconds") {
      double seconds = 0;
      if (!parseSeconds(value, seconds)) {
        error = "--calibration-seconds needs a number of seconds, 0 or more, not \"" + value + "\"";
        return false;
      }
      options.calibrationSeconds = seconds;
    } else if (value.empty()) {
      error = std::string(option) + " needs a file name";
      return false;
    } else if (option == "--screenshot") {
      options.screenshotPath = value;
    } else if (option == "--state") {
      options.statePath = value;
    } else {
      options.tracePath = value;
    }
  }
  return true;
}
