#!/usr/bin/env bash
# The real lumitakt in a real X window: run under its own Xvfb, typed at with xdotool, and its
# screen captured with ImageMagick and compared pixel for pixel with what lumitakt-headless
# shows for the same keys. Then the other ways out: closing the window, SIGTERM, a crash.
#
#   sdl_window_test.sh PATH/TO/lumitakt PATH/TO/lumitakt-headless PATH/TO/send_window_close
set -euo pipefail

usage="usage: sdl_window_test.sh LUMITAKT LUMITAKT-HEADLESS SEND-WINDOW-CLOSE"
program=$(realpath "${1:?$usage}")
headless=$(realpath "${2:?$usage}")
closer=$(realpath "${3:?$usage}")

for tool in Xvfb xdotool import compare perl; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done

# The real program takes whatever parallel port the machine offers; a test must never flash
# real hardware, so it runs only where the emulated port is what it gets.
shopt -s nullglob
parports=(/proc/sys/dev/parport/parport*)
if ((${#parports[@]} > 0)) || grep -qsx 'PNP040[01]' /sys/bus/pnp/devices/*/id; then
  echo "this machine has a parallel port, which the real program would drive: skipped"
  exit 77
fi
shopt -u nullglob

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [[ -s "$work/pid" ]]; then kill -KILL "$(cat "$work/pid")" 2>/dev/null || true; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -c 0  # the crash below is on purpose
# In a sanitizer build: the libraries SDL loads (D-Bus, the GL driver it unloads again) leave
# allocations behind that LeakSanitizer would turn into exit status 23. The unit tests check
# our own code for leaks; here the exit status must be the program's.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

fail() {
  echo "FAIL: $*"
  [[ -s "$work/stderr" ]] && { echo "--- lumitakt's standard error:"; cat "$work/stderr"; }
  exit 1
}

# Polls `condition` every 50 ms for up to `seconds`.
within() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# --- An X server of our own, at first 640 x 480, so the screen shows at scale 1. -displayfd
# reports the number once the server is ready; a number already taken makes Xvfb exit, so try
# another.
start_xvfb() {
  local size=$1 attempt number
  for attempt in $(seq 1 20); do
    number=$((100 + RANDOM % 800))
    : >"$work/display"
    Xvfb ":$number" -displayfd 3 -screen 0 "${size}x24" -nolisten tcp \
      3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    if within 20 eval '[[ -s "$work/display" ]] || ! kill -0 $xvfb_pid 2>/dev/null' &&
      [[ -s "$work/display" ]]; then
      export DISPLAY=":$(cat "$work/display")"
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  cat "$work/xvfb.log"
  fail "Xvfb did not start"
}
start_xvfb 640x480
unset WAYLAND_DISPLAY

# --- The expected screens, from the same program flow on the in-memory screen.
expect() {
  local name=$1 keys=$2
  "$headless" --keys "$keys" --screenshot "$work/$name.png" ||
    fail "lumitakt-headless --keys \"$keys\" failed"
}
rights=$(printf 'Right %.0s' $(seq 1 18))
expect title ""
expect strobe "wait:1"
expect pgup "PgUp wait:1"
expect f5 "PgUp F5 wait:1"
expect full "PgUp F5 ${rights}wait:1"
expect quit "Esc wait:1"

# --- The program, watched by a small perl parent that notes how it ended ("exit N" or
# "signal N"): bash's own status cannot tell exit(143) from a death by SIGTERM.
start_lumitakt() {
  rm -f "$work/pid" "$work/end" "$work/stderr"
  perl -e '
    my ($pidFile, $endFile, @command) = @ARGV;
    my $pid = fork // die "fork: $!";
    if ($pid == 0) { exec @command or die "exec: $!" }
    open my $p, ">", $pidFile or die; print $p "$pid\n"; close $p;
    waitpid $pid, 0;
    open my $e, ">", "$endFile.new" or die;
    print $e (($? & 127) ? "signal " . ($? & 127) : "exit " . ($? >> 8)), "\n"; close $e;
    rename "$endFile.new", $endFile;
  ' "$work/pid" "$work/end" "$program" 2>"$work/stderr" &
  within 20 test -s "$work/pid" || fail "lumitakt did not start"
  window=""
  within 30 find_window || fail "no window named Lumitakt appeared"
  # Where the 640 x 480 screen lies in the window, centred at scale 1.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  ((WIDTH >= 640 && HEIGHT >= 480)) || fail "the window is only ${WIDTH}x$HEIGHT"
  area="640x480+$((X + (WIDTH - 640) / 2))+$((Y + (HEIGHT - 480) / 2))"
}
area_of_window() {
  find_window
  eval "$(xdotool getwindowgeometry --shell "$window")"
  area="${WIDTH}x$HEIGHT+$X+$Y"
}
# Found by its title, which says the port is emulated (it always is here, see above): a user
# who started it from a menu sees no standard error.
find_window() {
  [[ -e "$work/end" ]] && fail "lumitakt ended early: $(cat "$work/end")"
  window=$(xdotool search --name '^Lumitakt \(emulated port: no LED flashes\)$' 2>/dev/null |
    head -n 1) && [[ -n "$window" ]]
}

ended() { [[ -e "$work/end" ]]; }
expect_end() {
  local how=$1
  within 30 ended || fail "lumitakt did not end ($how expected)"
  [[ "$(cat "$work/end")" == "$how" ]] || fail "lumitakt ended with $(cat "$work/end"), not $how"
}

# Whether the window shows `expected` now; `crop` narrows both to a part of the screen.
shows() {
  local expected=$1 crop=${2:+[$2]}
  import -window root -crop "$area" +repage "$work/shot.png" 2>/dev/null || return 1
  compare -metric AE "$work/shot.png$crop" "$work/$expected.png$crop" null: 2>/dev/null
}
wait_for() {
  local expected=$1
  ended && fail "lumitakt ended before showing $expected: $(cat "$work/end")"
  within 30 shows "$@" || {
    cp "$work/shot.png" "${TMPDIR:-/tmp}/lumitakt-e2e-$expected-actual.png" 2>/dev/null
    fail "the window never showed the $expected screen (last capture kept as" \
      "${TMPDIR:-/tmp}/lumitakt-e2e-$expected-actual.png)"
  }
  echo "ok: $expected"
}

# The calibration screen is on display only while the calibration runs (about a second):
# rows 1-27 of it are the headless program's first screen, whose help frame on rows 28-30
# is drawn right after. Watch for it until the strobe screen replaces it.
calibration_rows="640x432+0+0"
title_or_strobe() {
  if shows title "$calibration_rows"; then
    title_seen=yes
    return 0
  fi
  shows strobe
}
title_seen=no
watch_calibration() {
  within 30 title_or_strobe || fail "neither the calibration screen nor the strobe screen showed"
  [[ $title_seen == yes ]] && echo "ok: calibration screen"
  return 0
}

# --- Keys, screens and "I".
start_lumitakt
watch_calibration
wait_for strobe
xdotool key Prior
wait_for pgup
xdotool key F5
wait_for f5
xdotool keydown Right  # held: the key repeats until the bar is full
wait_for full
xdotool keyup Right
xdotool key Escape
wait_for quit
xdotool key N  # with Shift: the case typed counts, and the question takes both
watch_calibration
[[ $title_seen == yes ]] || fail "the calibration screen was never on display"
wait_for strobe
xdotool key Escape
wait_for quit
xdotool key I
expect_end "exit 0"
echo "ok: \"I\" ends with status 0"

# --- Closing the window ends the program as "I" does.
start_lumitakt
wait_for strobe
find_window  # SDL may have made its window afresh for the renderer: the one on display now
"$closer" "$window" || fail "could not send the window its close request"
expect_end "exit 0"
echo "ok: closing the window ends with status 0"

# --- SIGTERM while the LED is lit: the orderly end, status 128 + 15, not a death by it.
start_lumitakt
wait_for strobe
xdotool keydown Right
wait_for full "640x13+0+349"  # the duty bar full: 100 %, on all but one pass a period
xdotool keyup Right
kill -TERM "$(cat "$work/pid")"
expect_end "exit 143"
echo "ok: SIGTERM ends with status 143"

# --- A crash: the guard zeroes the port, then the process dies of the signal itself.
start_lumitakt
wait_for strobe
kill -SEGV "$(cat "$work/pid")"
expect_end "signal 11"
echo "ok: SIGSEGV kills it by the signal"

# --- On a 1920 x 1080 desktop: full screen at scale 2, centred on black; Alt+Enter makes it
# a window of 1280 x 960 in the middle, and full screen again.
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
start_xvfb 1920x1080
on_desktop() {  # the expected screen at scale 2, centred on a black desktop
  convert "$work/$1.png" -scale 200% "$work/$1-scaled.png"
  convert -size 1920x1080 xc:black "$work/$1-scaled.png" -geometry +320+60 -composite \
    "$work/$1-desktop.png"
}
on_desktop strobe
on_desktop quit
window_at() {
  area_of_window
  [[ $area == "$1" ]]
}
start_lumitakt
area=1920x1080+0+0
wait_for strobe-desktop
xdotool key alt+Return
within 30 window_at 1280x960+320+60 || fail "Alt+Enter made no 1280 x 960 window: $area"
wait_for strobe-scaled
xdotool key alt+Return
area=1920x1080+0+0
wait_for strobe-desktop
xdotool key Escape
wait_for quit-desktop
xdotool key I
expect_end "exit 0"
echo "ok: scale 2 on 1920 x 1080, and Alt+Enter"
