#!/usr/bin/env bash
# Every catchable ending signal while the LED is lit: lumitakt-headless flashing at 100 % duty
# is sent the signal, ends in order with status 128 + signal, and its trace of D0 is complete
# (its closing time last) and ends at 0. The signal mostly finds it asleep until the end of a
# phase, so this is also the signal cutting that sleep short.
# A signal ignored by the parent (nohup's SIGHUP, a script's SIGINT) and SIGPIPE are ignored; a
# fault leaves the files it was writing as they were. A storm of SIGCONTs that followed no stop
# cuts no flash short, while a SIGSTOP still starts a new train; and a signal while the state
# waits on a full pipe loses no line.
#
#   signal_trace_test.sh PATH/TO/lumitakt-headless
set -euo pipefail

headless=$(realpath "${1:?usage: signal_trace_test.sh PATH/TO/lumitakt-headless}")
work=$(mktemp -d)
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# 18 Rights take the duty from 10 % to 100 %; then it flashes for minutes, until ended.
keys="$(printf 'Right %.0s' $(seq 1 18))wait:600000"
full_duty=20

# Starts the tool (after `$@`, a command such as a ulimit, in the same shell) and returns once
# its state, read as a stream through a pipe, shows 100 % duty.
start_at_full_duty() {
  rm -f "$work/state" "$work/trace.vcd"
  (
    "$@"
    exec "$headless" --calibration-seconds 1.5 --keys "$keys" --trace "$work/trace.vcd" \
      --state >(cat >"$work/state")
  ) &
  pid=$!
  wait_for_full_duty
}
# Returns once the state shows 100 % duty: the LED lit most of the time from then on, however
# long a busy machine took to get there.
wait_for_full_duty() {
  for _ in $(seq 300); do
    grep -q "\"dutySteps\":$full_duty" "$work/state" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "never reached duty step $full_duty"
}

# Waits for the tool and checks its status and that the trace was lit and ends whole at 0.
expect_orderly_end() {
  local expected=$1 what=$2 status=0
  wait "$pid" || status=$?
  pid=""
  ((status == expected)) || fail "$what: status $status, not $expected"
  [[ -s "$work/trace.vcd" ]] || fail "$what: no trace"
  local values
  values=$(grep -E '^[01]!$' "$work/trace.vcd" | tail -n 2 | tr -d '!\n')
  [[ "$values" == "10" ]] || fail "$what: the last two values of D0 are \"$values\", not 1, 0"
  tail -n 1 "$work/trace.vcd" | grep -qE '^#[0-9]+$' || fail "$what: the trace has no closing time"
}

still_running() {
  sleep 0.3
  kill -0 "$pid" 2>/dev/null
}

for signal in HUP INT QUIT TERM USR1 USR2 ALRM XCPU XFSZ VTALRM PROF IO PWR STKFLT RTMIN RTMAX; do
  start_at_full_duty true
  kill -"$signal" "$pid"
  expect_orderly_end $((128 + $(kill -l "$signal"))) "SIG$signal"
done
echo "ok: every ending signal at 100 % duty gives 128 + signal and a whole trace ending at 0"

# Ignored by the parent, as nohup does: SIGHUP then changes nothing. SIGPIPE is ignored.
start_at_full_duty trap '' HUP
kill -HUP "$pid"
still_running || fail "SIGHUP ignored by the parent ended the run"
kill -PIPE "$pid"
still_running || fail "SIGPIPE ended the run"
kill -TERM "$pid"
expect_orderly_end 143 "SIGTERM after the ignored ones"
# A script's `command &` runs with SIGINT ignored: a Ctrl-C meant for the script is not its.
rm -f "$work/state"
"$headless" --calibration-seconds 1.5 --keys "$keys" --trace "$work/trace.vcd" \
  --state >(cat >"$work/state") &
pid=$!
wait_for_full_duty
kill -INT "$pid"
still_running || fail "SIGINT ignored by the parent ended the run"
kill -TERM "$pid"
expect_orderly_end 143 "SIGTERM after an ignored SIGINT"
echo "ok: inherited ignores of SIGHUP and SIGINT, and SIGPIPE, leave the run going"

# A fault dies of the signal, leaving the trace that was there before, and nothing beside it.
echo "earlier" >"$work/kept.vcd"
"$headless" --calibration-seconds 1.5 --keys "$keys" --trace "$work/kept.vcd" &
pid=$!
sleep 1
kill -SEGV "$pid"
status=0
wait "$pid" || status=$?
pid=""
((status == 128 + $(kill -l SEGV))) || fail "SIGSEGV: status $status"
[[ "$(cat "$work/kept.vcd")" == "earlier" ]] || fail "SIGSEGV changed the existing trace"
leftover=$(find "$work" -name '.kept.vcd.*')
[[ -z "$leftover" ]] || fail "SIGSEGV left $leftover"
echo "ok: a fault leaves the existing trace as it was"

# The lengths of the flashes (0 after 1) and the dark phases (1 after 0) in the trace, in ns,
# as "flash N" and "dark N" lines.
phases() {
  awk '/^#/ { t = substr($0, 2) } /^[01]!$/ { if (seen) print ($1 == "0!" ? "flash " : "dark ") (t - at); at = t; seen = 1 }' \
    "$work/trace.vcd"
}

# SIGCONT comes from anyone, any number of times: at 50 Hz and 90 % (16 Rights), ten of them
# 94 ms apart and then a storm cut no flash short. A SIGSTOP of 80 ms (the longest phase),
# which only the clock shows, starts a new train after it: the first dark phase after it is
# whole (2 ms, however late the machine wakes), where the train it cut would halve it to make
# the time up.
keys="$(printf 'Right %.0s' $(seq 1 16))wait:600000"
full_duty=18
start_at_full_duty true
for _ in $(seq 10); do
  kill -CONT "$pid"
  sleep 0.094
done
for _ in $(seq 3000); do kill -CONT "$pid"; done
sleep 0.2
kill -STOP "$pid"
sleep 0.08
kill -CONT "$pid"
sleep 0.5
kill -TERM "$pid"
expect_orderly_end 143 "SIGTERM after the SIGCONTs"
# From the first three whole flashes of 18 ms in a row on, once the Rights are done (a flash
# of theirs that a busy machine made longer is one alone); the last flash is the one the end
# cut short.
at_full_duty() {
  phases | awk '$1 == "flash" { run = $2 >= 18000000 ? run + 1 : 0 } { kept[++n] = $0 }
    run == 3 && !from { from = n - 5 } END { for (i = from; from && i <= n; ++i) print kept[i] }'
}
short=$(at_full_duty | awk '$1 == "flash" { if (last != "") print last; last = $2 }' |
  awk '$1 < 17900000' | wc -l)
((short == 0)) || fail "SIGCONTs that followed no stop cut $short flashes short"
after_stop=$(at_full_duty | awk '{ kind[++n] = $1; length_[n] = $2 }
  $2 > length_[longest] + 0 { longest = n }
  END { for (i = longest + 1; i <= n; ++i) if (kind[i] == "dark") { print length_[i]; exit } }')
((after_stop >= 1500000)) ||
  fail "the dark phase after a SIGSTOP lasted $after_stop ns: halved to make the time up"
echo "ok: SIGCONT without a stop cuts no flash short; after a SIGSTOP a new train starts"

# --state to a pipe that is full for a while, its reader away: a signal during the wait
# (SIGTSTP then SIGCONT, or SIGTERM) loses no line and fails no write. At 500 Hz 1200 keys
# redraw the screen 1200 times, some 150 KB of state, more than twice what a pipe holds (64 KB,
# filled within some 2.5 s); the signal comes at 3.5 s, the reader at 4.5.
keys="F5 $(printf 'Up Down %.0s' $(seq 1 600))"
for upset in "TSTP CONT" TERM; do
  rm -f "$work/full" "$work/read"
  mkfifo "$work/full"
  (
    sleep 4.5
    exec cat
  ) <"$work/full" >"$work/read" &
  reader=$!
  "$headless" --calibration-seconds 1.5 --keys "$keys" --state "$work/full" 2>"$work/err" &
  pid=$!
  sleep 3.5
  for signal in $upset; do
    kill -"$signal" "$pid"
    sleep 0.2 # a SIGCONT sent at once would discard the stop still pending
  done
  status=0
  wait "$pid" || status=$?
  pid=""
  wait "$reader"
  expected=0
  [[ $upset == TERM ]] && expected=143
  ((status == expected)) || fail "state to a full pipe, SIG${upset// /, SIG}: status $status: $(cat "$work/err")"
  [[ ! -s "$work/err" ]] || fail "state to a full pipe, SIG${upset// /, SIG}: $(cat "$work/err")"
  lines=$(wc -l <"$work/read")
  whole=$(grep -c '^{"frequency":.*}$' "$work/read" || true)
  ((lines > 400 && whole == lines)) || fail "state to a full pipe, SIG${upset// /, SIG}: $whole whole lines of $lines"
  [[ $upset == TERM ]] || ((lines == 1202)) || fail "state to a full pipe: $lines lines, not 1202"
done
echo "ok: a signal while the state waits on a full pipe loses no line"
