// lumitakt-headless: runs the real program flow on the in-memory screen with the emulated
// port, typing keys from a script, for tests, documentation and measurement.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/program_flow.h"
#include "platform/exit_guard.h"
#include "platform/headless_front_end.h"
#include "platform/machine.h"
#include "platform/png_writer.h"
#include "platform/real_time.h"
#include "tools/headless/options.h"
#include "tools/headless/output_file.h"
#include "tools/headless/state_log.h"
#include "tools/headless/trace_recording.h"

namespace {

constexpr int usageStatus = commandLineUsageStatus;

int failUsage(const std::string& message) {
  std::fprintf(stderr, "lumitakt-headless: %s\n%s", message.c_str(), headlessSynopsis);
  return usageStatus;
}

struct NamedOutput {
  const char* option;
  const std::string* path;
};

// Two outputs written to one file would mix.
bool outputsApart(const HeadlessOptions& options, std::string& error) {
  const NamedOutput outputs[] = {{"--screenshot", &options.screenshotPath},
                                 {"--state", &options.statePath},
                                 {"--trace", &options.tracePath}};
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
      if (outputs[i].path->empty() || outputs[j].path->empty()) continue;
      if (sameOutputFile(*outputs[i].path, *outputs[j].path)) {
        error = std::string(outputs[i].option) + " and " + outputs[j].option +
                " name the same file, " + *outputs[i].path;
        return false;
      }
    }
  }
  return true;
}

// Every descriptor named, there before anything of the tool's own is opened.
bool namedDescriptorsOpen(const HeadlessOptions& options) {
  for (const std::string* path :
       {&options.screenshotPath, &options.statePath, &options.tracePath}) {
    if (path->empty() || namedDescriptorOpen(*path)) continue;
    std::fprintf(stderr, "lumitakt-headless: cannot write %s: %s\n", path->c_str(),
                 std::strerror(EBADF));
    return false;
  }
  return true;
}

// The outputs asked for, opened before the program runs so a path that cannot be written
// costs no run.
struct Outputs {
  std::unique_ptr<OutputFile> screenshot, state, trace;

  bool open(const HeadlessOptions& options) {
    for (auto [path, file] :
         {std::pair{&options.screenshotPath, &screenshot}, std::pair{&options.statePath, &state},
          std::pair{&options.tracePath, &trace}}) {
      if (path->empty()) continue;
      *file = std::make_unique<OutputFile>(*path);
      if (!(*file)->open()) return false;
    }
    return true;
  }

  // Renamed into place only once all are written, so a run cut short meanwhile leaves every
  // target as it was. Returns whether all of them arrived.
  bool commit() {
    bool all = true;
    for (auto* file : {&screenshot, &state, &trace})
      if (*file) all = (*file)->commit() && all;
    return all;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed standard error must not kill it before the guards
  HeadlessOptions options;
  std::string error;
  if (!parseHeadlessOptions(argc, argv, options, error) || !outputsApart(options, error))
    return failUsage(error);
  if (options.helpWanted) {
    std::fputs(headlessSynopsis, stdout);
    std::fputs(headlessHelp, stdout);
    return finishAnswer("lumitakt-headless");
  }
  if (options.versionWanted) return printVersion("lumitakt-headless");
  if (!namedDescriptorsOpen(options)) return usageStatus;

  Outputs outputs;
  Screen screen;
  KeyQueue keys;
  EmulatedPort port;
  HeadlessFrontEnd frontEnd(std::move(options.script));
  // The calibration reads the clock twice, so the pair 0, S repeats for every calibration.
  std::unique_ptr<Clock> clock;
  if (options.calibrationSeconds)
    clock = std::make_unique<SequenceClock>(std::vector<double>{0.0, *options.calibrationSeconds});
  else
    clock = std::make_unique<MonotonicClock>();
  // SIGTERM and the like end the run in order, outputs written; a second one leaves them
  // as they were.
  Machine machine{&screen, &frontEnd, &keys, clock.get(), &port};
  // Asked for, the pulses are timed as lumitakt times them, so a run measures what it does.
  if (options.realTimeWanted) {
    std::fprintf(stderr, "%s\n", offerRealTime().c_str());
    machine.realTimePulses = true;
  }
  const GuardedMachineInstallation installation(machine);
  setCutShortCleanup(removeTemporaryOutputs);
  if (!outputs.open(options)) {
    // A signal that came while a FIFO waited for its reader ends the run as it ends a run.
    if (const int ending = requestedProgramEnd()) return ending;
    return usageStatus;
  }

  if (outputs.state) logStrobeStateTo(*outputs.state);
  std::optional<TraceRecording> trace;
  if (outputs.trace) trace.emplace(*outputs.trace, port, options.traceBufferEdges);
  int status = lumitaktMain();

  if (outputs.state) outputs.state->close();
  const long long lostEdges = trace ? trace->finish() : 0;
  if (outputs.trace) outputs.trace->close();
  if (outputs.screenshot) {
    if (!saveScreenPng(screen, outputs.screenshot->stream(), error))
      outputs.screenshot->fail(error);
    outputs.screenshot->close();
  }
  if (!outputs.commit()) return usageStatus;
  // The file holds what was written, but never passes for the whole record.
  if (lostEdges > 0) {
    std::fprintf(stderr,
                 "lumitakt-headless: the trace lost %lld %s: its writer fell behind the "
                 "--trace-buffer of %zu, so %s lacks %s\n",
                 lostEdges, lostEdges == 1 ? "edge" : "edges", options.traceBufferEdges,
                 options.tracePath.c_str(), lostEdges == 1 ? "it" : "them");
    if (status == 0) status = 1;
  }
  return status;
}
