/*
 * Disturbs a calibration partway, by stopping the whole process or by letting one write sleep,
 * then measures a 50 Hz strobe that runs on the result. The outer function goes through both
 * upsets for both engines, and calibrateUpset() sends the writes through a stalling port and
 * returns what calibrationSeconds then holds. watchContinues() has to be called beforehand if the
 * SIGCONT handler is to tell the program and the watched engine of the stop.
 */
#include "bench/calibration_upsets.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "app/pulse_timing.h"
#include "bench/stalling_port.h"
#include "platform/machine.h"

namespace {

constexpr long long stopNanoseconds = 2'000'000'000;
constexpr long long stallNanoseconds = 500'000'000;
// A fifth of a calibration in: well inside its 0.6 s (600000 writes of 1 us).
constexpr long long upsetAfterNanoseconds = 200'000'000;
constexpr long long stallAtWrite = 120'000;

// Null until watchContinues() sets it, hence the test in noteBenchContinued().
BeforeEngine* watched = nullptr;

void sleepFor(long long nanoseconds) {
  const timespec time{static_cast<time_t>(nanoseconds / 1'000'000'000),
                      static_cast<long>(nanoseconds % 1'000'000'000)};
  nanosleep(&time, nullptr);
}

// A helper process stops this one a while into what follows and continues it later; it ends
// itself should the benchmark go first.
pid_t stopSoon() {
  // Taken before the fork, so that the child signals the benchmark by its own pid.
  const pid_t parent = getpid();
  const pid_t helper = fork();
  if (helper != 0) return helper;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  sleepFor(upsetAfterNanoseconds);
  kill(parent, SIGSTOP);
  sleepFor(stopNanoseconds);
  kill(parent, SIGCONT);
  // _exit() skips the exit handlers and the flushing of stdio buffers that the child inherited as
  // copies.
  _exit(0);
}

float calibrateUpset(BenchMachine& machine, BeforeEngine& beforeEngine, Strobe strobe,
                     Upset upset) {
  Port& recorder = strobe == Strobe::before ? static_cast<Port&>(machine.unspun) : machine.port;
  StallingPort stalling(recorder, upset == Upset::stall ? stallAtWrite : 0, stallNanoseconds);
  FrontEnd quiet;
  machine.install(quiet, &stalling);
  beforeEngine.writeTo(stalling);
  // Forked last, so that the helper's 200 ms run from just before the calibration begins.
  const pid_t helper = upset == Upset::stop ? stopSoon() : -1;
  if (strobe == Strobe::before)
    beforeEngine.calibrate();
  else
    calibrate();
  // Once the helper has exited, both its signals have been sent, so neither can land in the strobe
  // row measured next.
  if (helper > 0) waitpid(helper, nullptr, 0);
  // `stalling` is a local, so the engine must not go on writing to it after the return.
  beforeEngine.writeTo(machine.unspun);
  return calibrationSeconds;
}

}  // namespace

// Called from the signal handler, so whatever it does has to be async-signal-safe.
void noteBenchContinued() noexcept {
  noteProcessContinued();
  if (watched) watched->noteContinued();
}

void watchContinues(BeforeEngine& beforeEngine) {
  // Set before the handler is installed, so the first SIGCONT already finds the engine.
  watched = &beforeEngine;
  struct sigaction action {};
  action.sa_handler = [](int) { noteBenchContinued(); };
  sigemptyset(&action.sa_mask);
  sigaction(SIGCONT, &action, nullptr);
}

std::vector<UpsetRow> measureCalibrationUpsets(BenchMachine& machine, BeforeEngine& beforeEngine,
                                               double windowSeconds) {
  std::vector<UpsetRow> rows;
  for (Upset upset : {Upset::stop, Upset::stall})
    for (Strobe strobe : {Strobe::before, Strobe::after}) {
      UpsetRow row;
      row.strobe = strobe;
      row.upset = upset;
      row.upsetNanoseconds = upset == Upset::stop ? stopNanoseconds : stallNanoseconds;
      row.calibrationSeconds = calibrateUpset(machine, beforeEngine, strobe, upset);
      Calibrations calibrations;
      // The disturbed result is passed for both engines, so the row gets it whichever strobe it
      // measures.
      calibrations.before = calibrations.after = row.calibrationSeconds;
      row.row = measureStrobeRow(machine, beforeEngine, strobe, 50.0f, windowSeconds, calibrations);
      rows.push_back(std::move(row));
    }
  return rows;
}
