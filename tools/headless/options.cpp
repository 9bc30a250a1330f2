/*
 * Turns the argument list into a HeadlessOptions and holds the usage and help texts. One pass from
 * left to right sets the flags at once and hands each remaining option's value to a parser or
 * stores it as a file name. The first argument refused ends the pass with a message in error,
 * which the caller prints above the synopsis. Nothing is opened or run here, and the help and
 * version flags are only recorded for the caller to act on.
 */
#include "tools/headless/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

const char* const headlessSynopsis =
    "usage: lumitakt-headless [--keys \"KEY ...\"] [--calibration-seconds S]\n"
    "                         [--screenshot FILE.png] [--state FILE] [--trace FILE.vcd]\n"
    "                         [--trace-buffer EDGES] [--real-time]\n"
    "       lumitakt-headless --help | --version\n";

// The trace limits here are plain text: 65536 and 16777216 must be kept equal to
// defaultTraceBufferEdges (1 << 16) and mostTraceBufferEdges (1 << 24).
const char* const headlessHelp =
    "Runs Lumitakt on an in-memory screen with the emulated port.\n"
    "  --keys                 keys typed one per empty poll: Esc PgUp PgDn Up Down Left Right\n"
    "                         F1-F5 Enter Space, a printable character for itself, wait:MS to\n"
    "                         pause; after the last one the program is ended\n"
    "  --calibration-seconds  every calibration measures exactly S seconds (0: Division by zero),\n"
    "                         a single: 0, or from 1.4e-45 to 3.4e38\n"
    "  --screenshot           the screen at the end as a 640 x 480 PNG\n"
    "  --state                one JSON line per strobe screen redraw\n"
    "  --trace                the port's D0 line as a VCD file\n"
    "  --trace-buffer         edges the trace holds until its writer takes them (65536; up to\n"
    "                         16777216); should they overflow, the run ends with status 1\n"
    "  --real-time            the pulses in real time where granted, as lumitakt's, with its\n"
    "                         timing line on standard error\n"
    "  --help, --version      this text; the version\n"
    "Each file is replaced only once it is complete; pipes and devices are written as streams,\n"
    "/dev/stdout, /dev/stderr and /dev/fd/N (however spelt) through the descriptor the tool\n"
    "inherited, which must be open.\n"
    "Status: the program's (0 after I, 1 on Division by zero, 128 + signal after one ending\n"
    "signal), 1 too when the trace lost edges, 2 for a bad command line or a file that could not "
    "be written, 3 when a second\n"
    "signal cut the run short (the files then left as they were).\n";

namespace {

// A calibration time is a single: 0 (Division by zero), or from 1.4e-45 (its smallest positive
// value, 1.40129846e-45, as written) to its largest. Anything smaller but not 0, down to what
// strtod itself underflows to 0, is refused alike, so no tiny value is taken for 0.
bool parseSeconds(const std::string& text, double& seconds, std::string& error) {
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so an old ERANGE would be taken for
  // this number's.
  errno = 0;
  seconds = std::strtod(text.c_str(), &end);
  // ERANGE comes from overflow too, but that returns a huge value; 1e-400 returns something below
  // 1.
  const bool underflowed = errno == ERANGE && std::fabs(seconds) < 1;
  // Empty text needs its own test, as end then points at the terminator just as after a full
  // parse. strtod also accepts "nan", which no comparison below would stop.
  if (text.empty() || *end != '\0' || std::isnan(seconds) || seconds < 0) {
    error = "--calibration-seconds needs a number of seconds, 0 or more, not \"" +
            printableText(text) + "\"";
    return false;
  }
  // 1e39 is finite as a double and infinite only as a single; "inf" and 1e400 end here as well.
  if (std::isinf(static_cast<float>(seconds))) {
    error = "--calibration-seconds " + printableText(text) +
            " does not fit a single (at most 3.40282347e+38)";
    return false;
  }
  constexpr double smallest = 1.4e-45;
  if (underflowed || (seconds > 0 && seconds < smallest)) {
    error = "--calibration-seconds " + printableText(text) +
            " is below a single's smallest positive value (1.4e-45)";
    return false;
  }
  return true;
}

// A whole number of edges from 1 to mostTraceBufferEdges, in decimal.
bool parseTraceBuffer(const std::string& text, std::size_t& edges, std::string& error) {
  std::size_t value = 0;
  // Nine digits at most keep the sum below from overflowing, and leading zeros count towards them.
  // A sign or a space fails the digit test.
  bool fits = !text.empty() && text.size() <= 9;
  for (const char digit : text) fits = fits && digit >= '0' && digit <= '9';
  if (fits)
    for (const char digit : text) value = value * 10 + static_cast<std::size_t>(digit - '0');
  if (!fits || value == 0 || value > mostTraceBufferEdges) {
    error = "--trace-buffer needs a number of edges from 1 to " +
            std::to_string(mostTraceBufferEdges) + ", not \"" + printableText(text) + "\"";
    return false;
  }
  // Assigned only on success, so a refused value leaves the caller's number as it was.
  edges = value;
  return true;
}

}  // namespace

bool parseHeadlessOptions(int argc, char** argv, HeadlessOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      options.helpWanted = true;
      continue;
    }
    if (option == "--version") {
      options.versionWanted = true;
      continue;
    }
    if (option == "--real-time") {
      options.realTimeWanted = true;
      continue;
    }
    // Checked before a value is looked for, so an unknown option in last place is reported as
    // unknown, not as lacking a value.
    if (option != "--keys" && option != "--calibration-seconds" && option != "--screenshot" &&
        option != "--state" && option != "--trace" && option != "--trace-buffer") {
      error = "unknown option \"" + printableText(option) + "\"";
      return false;
    }
    if (i + 1 == argc) {
      error = std::string(option) + " needs a value";
      return false;
    }
    // The next argument is taken whatever it looks like: "--state --help" names a file "--help".
    const std::string value = argv[++i];
    if (option == "--keys") {
      if (!parseKeyScript(value, options.script, error)) return false;
    } else if (option == "--calibration-seconds") {
      double seconds = 0;
      if (!parseSeconds(value, seconds, error)) return false;
      options.calibrationSeconds = seconds;
    } else if (option == "--trace-buffer") {
      if (!parseTraceBuffer(value, options.traceBufferEdges, error)) return false;
    } else if (value.empty()) {
      // An empty path means no output was asked for, so accepting one would silently drop the
      // file.
      error = std::string(option) + " needs a file name";
      return false;
    } else if (option == "--screenshot") {
      options.screenshotPath = value;
    } else if (option == "--state") {
      options.statePath = value;
    } else {
      // Only --trace is left by now; an option added to the list above without its own branch
      // would end up here.
      options.tracePath = value;
    }
  }
  return true;
}
