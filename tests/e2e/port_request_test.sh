#!/usr/bin/env bash
# The real lumitakt with a LUMITAKT_PORT it does not accept: one line saying so on standard
# error, status 1, and nothing else happens (no display, no terminal, no port). Only values
# that name no device are used, so nothing real is ever opened.
#
#   port_request_test.sh PATH/TO/lumitakt
set -euo pipefail
program=$(realpath "${1:?usage: port_request_test.sh LUMITAKT}")

# Should the check fail open, the program would go on to the machine's own port.
shopt -s nullglob
parports=(/proc/sys/dev/parport/parport*)
if ((${#parports[@]} > 0)) || grep -qsx 'PNP040[01]' /sys/bus/pnp/devices/*/id; then
  echo "this machine has a parallel port, which the real program could drive: skipped"
  exit 77
fi
shopt -u nullglob

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for value in garbage /dev/lp0 Emulated; do
  status=0
  # No display and no terminal: going on would end in another error, not this one.
  env -u DISPLAY -u WAYLAND_DISPLAY LUMITAKT_PORT="$value" timeout 20 "$program" </dev/null \
    >"$work/out" 2>"$work/err" || status=$?
  expected="lumitakt: LUMITAKT_PORT=\"$value\" is not a port Lumitakt knows; set it to"
  if [[ $status -ne 1 || -s "$work/out" || $(wc -l <"$work/err") -ne 1 ]] ||
    ! grep -qF "$expected" "$work/err"; then
    echo "FAIL: LUMITAKT_PORT=$value: status $status, standard error:"
    cat "$work/err"
    exit 1
  fi
  echo "ok: LUMITAKT_PORT=$value"
done
