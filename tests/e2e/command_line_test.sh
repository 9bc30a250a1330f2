#!/usr/bin/env bash
# The command line of both programs: --help a short usage and --version the version, on
# standard output with status 0 and nothing else done (1 and the reason when that cannot be
# written); anything else the usage on standard error with status 2, naming it. lumitakt takes no other argument, and starts nothing for one: no
# display and no terminal are offered, so a program that went on would fail otherwise.
#
#   command_line_test.sh PATH/TO/lumitakt PATH/TO/lumitakt-headless VERSION
set -euo pipefail
lumitakt=$(realpath "${1:?usage: command_line_test.sh LUMITAKT LUMITAKT-HEADLESS VERSION}")
headless=$(realpath "${2:?usage: command_line_test.sh LUMITAKT LUMITAKT-HEADLESS VERSION}")
version=${3:?usage: command_line_test.sh LUMITAKT LUMITAKT-HEADLESS VERSION}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# run PROGRAM ARGUMENT...: the status, standard output and standard error in $work.
run() {
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY LUMITAKT_PORT=emulated timeout 20 "$@" </dev/null \
    >"$work/out" 2>"$work/err" || status=$?
  echo "$status"
}

for program in "$lumitakt" "$headless"; do
  name=$(basename "$program")
  [[ $(run "$program" --help) -eq 0 ]] || fail "$name --help: status $(run "$program" --help)"
  grep -q "^usage: $name" "$work/out" || fail "$name --help: no usage: $(cat "$work/out")"
  [[ ! -s "$work/err" ]] || fail "$name --help wrote to standard error: $(cat "$work/err")"

  [[ $(run "$program" --version) -eq 0 ]] || fail "$name --version: status not 0"
  [[ $(cat "$work/out") == "$name $version" ]] || fail "$name --version: $(cat "$work/out")"
  [[ ! -s "$work/err" ]] || fail "$name --version wrote to standard error: $(cat "$work/err")"

  # An answer that cannot be written is an error, as coreutils have it: status 1 and the reason.
  for option in --help --version; do
    for output in full closed; do
      status=0
      if [ $output = full ]; then
        "$program" $option >/dev/full 2>"$work/err" || status=$?
        reason="No space left on device"
      else
        "$program" $option >&- 2>"$work/err" || status=$?
        reason="Bad file descriptor"
      fi
      [[ $status -eq 1 ]] || fail "$name $option into a $output output: status $status, not 1"
      [[ $(cat "$work/err") == "$name: write error: $reason" ]] ||
        fail "$name $option into a $output output said: $(cat "$work/err")"
    done
  done

  # The argument not understood is named, the last word of each (after --help too).
  for arguments in "--frobnicate" "-x" "--help --frobnicate" "--version extra"; do
    # shellcheck disable=SC2086 # the arguments are words
    status=$(run "$program" $arguments)
    [[ $status -eq 2 ]] || fail "$name $arguments: status $status, not 2: $(cat "$work/err")"
    grep -q "usage: $name" "$work/err" || fail "$name $arguments: no usage on standard error"
    grep -qF "\"${arguments##* }\"" "$work/err" ||
      fail "$name $arguments: does not name ${arguments##* }: $(cat "$work/err")"
    [[ ! -s "$work/out" ]] || fail "$name $arguments wrote to standard output"
  done
  echo "ok: $name --help, --version, their failed writes and unknown arguments"
done

# Any argument at all, not only an option, is not one lumitakt takes.
status=$(run "$lumitakt" start)
[[ $status -eq 2 ]] && grep -q 'unknown argument "start"' "$work/err" ||
  fail "lumitakt start: status $status: $(cat "$work/err")"
echo "ok: lumitakt takes no other argument"
