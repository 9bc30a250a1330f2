/*
 * Measures how well the strobe keeps its rate after something went wrong while it calibrated. For
 * each upset and each of the two timing classes it calibrates afresh, with either the process
 * stopped or one port write sleeping, and then measures a strobe row. The stop comes from a forked
 * helper, the stall from a port wrapped round the machine's own.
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
// At 1 us a write this falls 0.12 s in, a fifth of the 600000 writes.
constexpr long long stallAtWrite = 120'000;

void noteContinued(int) {
  noteProcessContinued();
}

void sleepFor(long long nanoseconds) {
  const timespec time{static_cast<time_t>(nanoseconds / 1'000'000'000),
                      static_cast<long>(nanoseconds % 1'000'000'000)};
  nanosleep(&time, nullptr);
}

// A helper process stops this one a while into what follows and continues it later; it ends
// itself should the benchmark go first.
pid_t stopSoon() {
  // Taken before the fork, since getpid() in the child would give the child's own number.
  const pid_t parent = getpid();
  const pid_t helper = fork();
  if (helper != 0) return helper;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  sleepFor(upsetAfterNanoseconds);
  kill(parent, SIGSTOP);
  sleepFor(stopNanoseconds);
  kill(parent, SIGCONT);
  _exit(0);
}

float calibrateUpset(BenchMachine& machine, Upset upset) {
  StallingPort stalling(machine.port, upset == Upset::stall ? stallAtWrite : 0, stallNanoseconds);
  FrontEnd quiet;
  machine.install(quiet, &stalling);
  // Forked right before calibrate(), because the helper's delay counts from here.
  const pid_t helper = upset == Upset::stop ? stopSoon() : -1;
  calibrate();
  // Reaps the helper, so that none is left as a zombie beside the row that follows.
  if (helper > 0) waitpid(helper, nullptr, 0);
  return calibrationSeconds;
}

}  // namespace

void watchContinues() {
  struct sigaction action {};
  action.sa_handler = noteContinued;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCONT, &action, nullptr);
}

std::vector<UpsetRow> measureCalibrationUpsets(BenchMachine& machine, double windowSeconds) {
  std::vector<UpsetRow> rows;
  for (Upset upset : {Upset::stop, Upset::stall})
    for (Strobe strobe : {Strobe::lumitakt, Strobe::lumitaktRealTime}) {
      UpsetRow row;
      row.upset = upset;
      row.upsetNanoseconds = upset == Upset::stop ? stopNanoseconds : stallNanoseconds;
      row.calibrationSeconds = calibrateUpset(machine, upset);
      row.row = measureStrobeRow(machine, strobe, 50.0f, 2, windowSeconds, row.calibrationSeconds);
      rows.push_back(std::move(row));
    }
  return rows;
}
