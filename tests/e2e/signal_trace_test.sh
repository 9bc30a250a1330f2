#!/usr/bin/env bash
# SIGTERM while the LED is lit: lumitakt-headless flashing at 100 % duty is killed, ends in
# order with status 128 + 15, and its trace of D0 shows the line was 1 and ends at 0.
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

# 18 Rights take the duty from 10 % to 100 %; then it flashes for minutes, until killed.
keys="$(printf 'Right %.0s' $(seq 1 18))wait:600000"
redraws_at_full=19

# The tool writes its state and trace only as it ends, so whether it had reached 100 % is
# read afterwards; a kill that came too soon (a slow machine) is tried again, later.
for delay in 2 4 8 16; do
  "$headless" --keys "$keys" --state "$work/state" --trace "$work/trace.vcd" &
  pid=$!
  sleep "$delay"
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  pid=""
  # The outputs are written only as a run ends in order: a death by the signal leaves none.
  [[ -s "$work/trace.vcd" ]] || fail "no trace written (status $status): it died of SIGTERM"
  redraws=$(wc -l <"$work/state")
  if ((redraws < redraws_at_full)); then
    echo "only $redraws redraws after ${delay} s: again, with more time"
    continue
  fi
  ((status == 143)) || fail "status $status after SIGTERM, not 143"
  grep -q '"dutySteps":20' "$work/state" || fail "the duty never reached 100 %"
  values=$(grep -E '^[01]!$' "$work/trace.vcd" | tail -n 2 | tr -d '!\n')
  [[ "$values" == "10" ]] || fail "the last two values of D0 are \"$values\", not 1 then 0"
  echo "ok: SIGTERM at 100 % duty ends with status 143 and D0 at 0"
  exit 0
done
fail "lumitakt-headless never reached 100 % duty"
