// lumitakt-headless: runs the real program flow on the in-memory screen with the emulated
// port, typing keys from a script, for tests, documentation and measurement.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/program_flow.h"
#include "platform/exit_guard.h"
#include "platform/headless_front_end.h"
#include "platform/machine.h"
#include "platform/png_writer.h"
#include "tools/headless/options.h"
#include "tools/headless/state_log.h"
#include "tools/headless/vcd_trace.h"

namespace {

constexpr int usageStatus = 2;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int failUsage(const std::string& message) {
  std::fprintf(stderr, "lumitakt-headless: %s\n%s", message.c_str(), headlessSynopsis);
  return usageStatus;
}

int failFile(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "lumitakt-headless: cannot write %s: %s\n", path.c_str(), reason.c_str());
  return usageStatus;
}

// The outputs are opened before the program runs, so a path that cannot be written costs no
// run. They are opened for appending and emptied only once all have opened, so a failure
// leaves existing files as they were; files it had made it takes away again.
struct Outputs {
  File screenshot, state, trace;
};

bool openOutputs(const HeadlessOptions& options, Outputs& outputs) {
  std::vector<std::string> made;
  for (auto [path, file] : {std::pair{&options.screenshotPath, &outputs.screenshot},
                            std::pair{&options.statePath, &outputs.state},
                            std::pair{&options.tracePath, &outputs.trace}}) {
    if (path->empty()) continue;
    const bool existed = access(path->c_str(), F_OK) == 0;
    file->reset(std::fopen(path->c_str(), "a"));
    if (!*file) {
      failFile(*path, std::strerror(errno));
      for (const std::string& madePath : made) std::remove(madePath.c_str());
      return false;
    }
    if (!existed) made.push_back(*path);
  }
  outputs.screenshot.reset();  // saveScreenPng writes it afresh at the end
  for (auto [path, file] : {std::pair{&options.statePath, &outputs.state},
                            std::pair{&options.tracePath, &outputs.trace}}) {
    if (*file && ftruncate(fileno(file->get()), 0) != 0) {
      failFile(*path, std::strerror(errno));
      return false;
    }
  }
  return true;
}

// Closes the file and reports whether everything written to it arrived.
bool closeOutput(File& file) {
  const bool written = std::ferror(file.get()) == 0;
  return std::fclose(file.release()) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  HeadlessOptions options;
  std::string error;
  if (!parseHeadlessOptions(argc, argv, options, error)) return failUsage(error);
  if (options.helpWanted) {
    std::fputs(headlessSynopsis, stdout);
    std::fputs(headlessHelp, stdout);
    return 0;
  }

  Outputs outputs;
  if (!openOutputs(options, outputs)) return usageStatus;

  Screen screen;
  KeyQueue keys;
  HeadlessFrontEnd frontEnd(std::move(options.script));
  EmulatedPort port;
  // The calibration reads the clock twice, so the pair 0, S repeats for every calibration.
  std::unique_ptr<Clock> clock;
  if (options.calibrationSeconds)
    clock = std::make_unique<SequenceClock>(std::vector<double>{0.0, *options.calibrationSeconds});
  else
    clock = std::make_unique<MonotonicClock>();
  installMachine({&screen, &frontEnd, &keys, clock.get(), &port});
  installExitGuards();  // SIGTERM and the like end the run in order, outputs written

  if (outputs.state) logStrobeStateTo(outputs.state.get());
  if (outputs.trace) port.startRecording();
  const int status = lumitaktMain();

  if (outputs.state && !closeOutput(outputs.state))
    return failFile(options.statePath, "write failed");
  if (outputs.trace) {
    writeVcd(outputs.trace.get(), port.edges(), port.nowNanoseconds());
    if (!closeOutput(outputs.trace)) return failFile(options.tracePath, "write failed");
  }
  if (!options.screenshotPath.empty() && !saveScreenPng(screen, options.screenshotPath, error))
    return failFile(options.screenshotPath, error);
  return status;
}
