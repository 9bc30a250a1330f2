#!/usr/bin/env bash
# Cross-builds for aarch64, runs the unit tests under qemu-user, and runs a table of headless
# strobe sessions on both CPUs: their state lines (and screenshots) must be the same, byte for
# byte. Takes the x86 tool from scripts/test.sh's build (build/, or build-ci/ under CI), and
# builds it there if missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/test-results.sh
started=$SECONDS
x86_build=build
[[ "${CI:-}" == "true" ]] && x86_build=build-ci

bash scripts/build-aarch64.sh
export QEMU_LD_PREFIX=/usr/aarch64-linux-gnu

# Left out under qemu-user 7.2, where they hang or cannot run; on an ARM machine they run:
# - HeadlessDriver: starts the aarch64 tool as a child process, which qemu-user cannot do
#   without binfmt_misc (the table below runs the tool under qemu instead);
# - TerminalFrontEnd: drives the front end through a pseudo-terminal, which never returns;
# - TerminalInput: its reader thread on a pipe or a pseudo-terminal, waiting on signals and
#   on a background job's process group, never ends (each ran into the 120 s timeout);
# - death tests, and the stop by SIGTSTP: a child that dies of a signal, exits from a signal
#   handler or stops itself never ends;
# - RealTimeAsAUser: its children (forked to give up root's powers) never end either; the
#   RealtimeKit guest runs them on a whole system;
# - a second thread that waits on a clock (the trace's drain and what runs through it: the
#   traced train, the trace file, the timing check's runs; the ring read on another thread;
#   the edge clock's fresh thread) and the stops of ExitGuards: each ran into the 60 s
#   timeout; the arm64 guest runs the timing check on a real kernel.
excluded='^(HeadlessDriver|TerminalFrontEnd|TerminalInput|RealTimeAsAUser|EdgeDrain|TraceRecordingFile|TimingCheckRun|TimingCheckReport|TimingCheckCommandTest)\.|DeathTest\.|^ExitGuards\.(Sigtstp|AStop)|^EdgeRing\.AWriterAndAReaderOnTwoThreads|^MonotonicEdgeClock\.MadeIt'
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
# shellcheck disable=SC2046 # the options are words
ctest --test-dir build-aarch64 --output-on-failure -j"$jobs" --timeout 120 -E "$excluded" \
  $(ctest_result_options aarch64)

if [[ ! -x $x86_build/tools/lumitakt-headless ]]; then
  cmake -S . -B "$x86_build" >/dev/null
  cmake --build "$x86_build" -j"$jobs" --target lumitakt-headless
fi

repeat() { printf "$2 %.0s" $(seq 1 "$1"); }

# Calibration times and keys. At 50 Hz periodLoops is 6000 / seconds, so the first nine hit
# the half-way off shares (periodLoops 1005 and dutySteps 18, and the rest of that table)
# once the Rights reach their dutySteps; the next makes periodLoops 63807 at 399.3 Hz, within
# 2^-53 of a half; then ties to even, fractional onLoops, and the other keys.
cases=(
  "5.970149|$(repeat 18 Right)"
  "1.99667221|$(repeat 16 Right)"
  "54.5454545|$(repeat 7 Right)"
  "31.5789474|$(repeat 5 Right)Left Right"
  "133.333333|$(repeat 4 Right)"
  "200|$(repeat 9 Right)"
  "1.75695461|$(repeat 12 Right)"
  "1.98019802|$(repeat 11 Right)"
  "1.99335548|$(repeat 15 Right)"
  "0x1.81d6fap-7|F4 $(repeat 7 Down)"
  "96|Right Right Right Left Left Left Left"
  "32|$(repeat 18 Right)"
  "500|Left $(repeat 19 Right)"
  "1.5|PgUp PgUp Up Up Up Right Right Down PgDn 5 F1 F5 Up Left Left Left 9 Esc N Right"
  "0.75|1 2 3 4 5 6 7 8 9 0 F1 F2 F3 F4 F5 Up Down Up Up"
  "3|1 $(repeat 9 PgDn)Down Down Up"
  "1.5|F5 PgUp Up Up Down"
  "2|$(repeat 30 Up)$(repeat 45 Down)"
  "0.0137|F3 PgUp Up Right Esc N 7 Down"
  "0|Esc"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
differing=0
for entry in "${cases[@]}"; do
  seconds=${entry%%|*}
  keys=${entry#*|}
  for cpu in x86 aarch64; do
    run=()
    [[ $cpu == aarch64 ]] && run=(qemu-aarch64)
    tool=$x86_build/tools/lumitakt-headless
    [[ $cpu == aarch64 ]] && tool=build-aarch64/tools/lumitakt-headless
    rm -f "$work/$cpu.state" "$work/$cpu.png"
    status=0
    "${run[@]}" "$tool" --calibration-seconds "$seconds" --keys "$keys" \
      --state "$work/$cpu.state" --screenshot "$work/$cpu.png" 2>"$work/$cpu.err" || status=$?
    echo "$status" >>"$work/$cpu.err"
  done
  lines=$(wc -l <"$work/x86.state")
  if cmp -s "$work/x86.state" "$work/aarch64.state" && cmp -s "$work/x86.png" "$work/aarch64.png" &&
    cmp -s "$work/x86.err" "$work/aarch64.err"; then
    echo "same on both: --calibration-seconds $seconds, $lines state lines"
    record_test_result aarch64-sessions "--calibration-seconds $seconds --keys $keys" passed
  else
    record_test_result aarch64-sessions "--calibration-seconds $seconds --keys $keys" failed
    echo "DIFFERENT: --calibration-seconds $seconds --keys \"$keys\""
    diff "$work/x86.state" "$work/aarch64.state" || true
    diff "$work/x86.err" "$work/aarch64.err" || true
    differing=$((differing + 1))
  fi
done

echo "aarch64 build, unit tests and ${#cases[@]} headless sessions: $((SECONDS - started)) s"
echo "aarch64: $((${#cases[@]} - differing)) passed, $differing failed"
[[ $differing -eq 0 ]]
