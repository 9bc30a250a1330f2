#!/usr/bin/env bash
# lumitakt --check-timing as a user runs it: the report on standard output with status 0, the
# timing line on standard error, and the progress line only where standard error is a
# terminal (a pseudo-terminal from script(1)), rewritten in place with carriage returns.
#
#   check_timing_test.sh PATH/TO/lumitakt
set -euo pipefail
lumitakt=$(realpath "${1:?usage: check_timing_test.sh LUMITAKT}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

status=0
env -u LUMITAKT_PORT "$lumitakt" --check-timing 1 </dev/null >"$work/out" 2>"$work/err" || status=$?
[[ $status -eq 0 ]] || fail "status $status: $(cat "$work/err")"
grep -q "^Timing check: 1 s on the emulated port" "$work/out" || fail "no report: $(cat "$work/out")"
grep -q "^500,0 Hz: " "$work/out" || fail "no verdict for 500,0 Hz: $(cat "$work/out")"
grep -q "^lumitakt: timing: " "$work/err" || fail "no timing line: $(cat "$work/err")"
if grep -q $'\r' "$work/err"; then fail "a progress line on a file: $(cat -v "$work/err")"; fi
echo "ok: a report, and no progress line when standard error is a file"

command -v script >/dev/null || {
  echo "SKIP: no script(1) for a terminal"
  exit 0
}
status=0
env -u LUMITAKT_PORT script -qec "$lumitakt --check-timing 2 >$work/out" "$work/typescript" \
  </dev/null >/dev/null || status=$?
[[ $status -eq 0 ]] || fail "on a terminal: status $status: $(cat -v "$work/typescript")"
grep -q $'\rlumitakt: checking the timing: ' "$work/typescript" ||
  fail "no progress line on a terminal: $(cat -v "$work/typescript")"
grep -q "^500,0 Hz: " "$work/out" || fail "on a terminal: no verdict: $(cat "$work/out")"
echo "ok: the progress line on a terminal, rewritten in place"
