#!/usr/bin/env bash
# The real lumitakt in a terminal with no display: started in a detached tmux pane of 80 x 30,
# typed at with send-keys and read back with capture-pane, from the title screen through a
# strobe run and the quit question to "i", exit status 0 and the terminal as it was; then on
# 80 x 24, each screen's rows that are not blank; then ended by SIGTERM, by a crash signal and
# by signals during the quit question, stopped and continued, put in the background and back,
# started in the background, pasted into, closed under it, and under nohup, each leaving the
# terminal as it was too.
#
#   terminal_tmux_test.sh PATH/TO/lumitakt
set -euo pipefail
export LC_ALL=C.UTF-8  # capture-pane's characters, and bash counting them as characters
unset TMUX             # our own server, even when run from inside a tmux session

program=$(realpath "${1:?usage: terminal_tmux_test.sh PATH/TO/lumitakt}")
if ! command -v tmux >/dev/null; then
  echo "tmux is not installed: skipped"
  exit 77
fi

work=$(mktemp -d)
socket="lumitakt-e2e-$$"
session=""
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"  # the server may leave its socket behind
  rm -rf "$work"
}
trap cleanup EXIT

screen_() { tmux_ capture-pane -p -t "$session"; }
rows() { screen_ | sed -n "$1,$2p"; }
pane_state() { tmux_ display-message -p -t "$session" '#{alternate_on} #{cursor_flag}'; }
keys() { tmux_ send-keys -t "$session" "$@"; }

fail() {
  echo "FAIL ($session): $*"
  echo "--- the pane:"
  screen_ 2>/dev/null || true
  exit 1
}

# Starts the program in a new pane of its own ($2 rows, 30 by default; $4 columns, 80), after a
# marker to find again once it has ended, with no display to use. By default it is an SSH-like
# session (a pseudo-terminal and no window system), where the terminal is chosen at once; with
# $3 = x11, SDL is tried first and fails (no X server here), and the terminal takes over; with
# $3 = cleared, SDL_VIDEODRIVER, DISPLAY and WAYLAND_DISPLAY are set but empty, which is unset.
# The pane then tells the exit status and whether the terminal modes came back.
start() {
  session=$1
  local video=(-u SDL_VIDEODRIVER)
  [ "${3:-}" = x11 ] && video=(SDL_VIDEODRIVER=x11)
  [ "${3:-}" = cleared ] && video=(SDL_VIDEODRIVER= DISPLAY= WAYLAND_DISPLAY=)
  cat >"$work/$session.sh" <<SCRIPT
ulimit -c 0
echo "before-lumitakt-$session"
modes=\$(stty -g)
(echo \$BASHPID >"$work/$session.pid"
 exec env -u DISPLAY -u WAYLAND_DISPLAY ${video[*]} "$program")
status=\$?
[ "\$modes" = "\$(stty -g)" ] && modes=same || modes=changed
echo "exited status=\$status modes=\$modes"
exec sleep 600
SCRIPT
  tmux_ new-session -d -s "$session" -x "${4:-80}" -y "${2:-30}" \
    "bash --norc --noprofile $work/$session.sh"
}

# Polls the pane until `condition` (a command) succeeds, for up to 30 s.
wait_until() {
  local what=$1
  shift
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out waiting for $what"
}
shows() { screen_ | grep -qF -- "$1"; }
# Each redraw ends with the hidden cursor parked on the first cell: once a redraw has begun,
# this says that it is complete.
parked() { [ "$(tmux_ display-message -p -t "$session" '#{cursor_x},#{cursor_y}')" = "0,0" ]; }
same_as() { [ "$(rows 10 19)" == "$1" ]; }
# Big character `index` (0-8, eight cells wide) of the frequency in `picture` (rows 10-19).
big_character() {
  local line
  while IFS= read -r line; do
    while ((${#line} < 80)); do line+=" "; done  # capture-pane drops trailing blanks
    echo "${line:$(($2 * 8)):8}"
  done <<<"$1"
}
# Whether the frequency shown has big character `index` of `picture` at `position`, for each
# position:picture:index given.
frequency_shows() {
  local now spec position picture index
  now=$(rows 10 19)
  for spec in "$@"; do
    IFS=: read -r position picture index <<<"$spec"
    [ "$(big_character "$now" "$position")" == "$(big_character "${!picture}" "$index")" ] ||
      return 1
  done
}
on_alternate_screen() { [ "$(pane_state)" = "1 0" ]; }
# Full blocks on the duty bar's row.
bar_blocks() { rows 23 23 | grep -o '█' | wc -l; }
bar_is() { [ "$(bar_blocks)" -eq "$1" ] && rows 23 23 | grep -q '^▏█'; }

wait_for_strobe_screen() {
  wait_until "the title screen" shows "Lumitakt"
  shows "╔════" || fail "no frame on the title screen"
  [ "$(pane_state)" = "1 0" ] || fail "not on the alternate screen, cursor hidden: $(pane_state)"
  wait_until "the strobe screen" shows "Kitöltés: 10%"
  wait_until "the strobe screen to be drawn" parked
  shows "██████" || fail "no big digits"
}

# $1: the status, or statuses as an extended regular expression ("143|3").
expect_restored_after_exit() {
  wait_until "the program to end" shows "exited status="
  screen_ | grep -qE "exited status=($1) modes=same" || fail "wrong exit: $(screen_ | grep exited)"
  shows "before-lumitakt-$session" || fail "the main screen did not come back"
  [ "$(pane_state)" = "0 1" ] || fail "alternate screen or hidden cursor left: $(pane_state)"
}

# Where the machine offers no parallel port the program's is emulated, which the terminal's
# title says while it runs (the screens are as they are); the title the pane had, tmux's
# host name, comes back at the end.
emulated_title=""
if ! compgen -G '/proc/sys/dev/parport/parport*' >/dev/null &&
  ! grep -qsx 'PNP040[01]' /sys/bus/pnp/devices/*/id; then
  emulated_title="Lumitakt (emulated port: no LED flashes)"
fi
pane_title() { tmux_ display-message -p -t "$session" '#{pane_title}'; }

start keys
wait_for_strobe_screen
if [[ -n $emulated_title ]]; then
  [ "$(pane_title)" = "$emulated_title" ] || fail "the terminal's title is \"$(pane_title)\""
fi
fifty=$(rows 10 19)
# Red from x 1 to 63: the outline's edge and 7 eighths, then 7 full blocks.
wait_until "the 10 % bar" bar_is 7

# Ctrl-C is a key like any other: the program goes on and answers PgUp, which changes the
# units digit alone.
keys C-c PPage
unchanged=(0:fifty:0 1:fifty:1 2:fifty:2 4:fifty:4 5:fifty:5 6:fifty:6 7:fifty:7 8:fifty:8)
units_changed() { frequency_shows "${unchanged[@]}" && ! frequency_shows 3:fifty:3; }
wait_until "51,0 Hz" units_changed
wait_until "51,0 Hz to be drawn" parked
fifty_one=$(rows 10 19)

# "1" gives 10,0 Hz: its tens digit is the 1 that PgUp showed, its units the 0 of 50,0.
keys 1
wait_until "10,0 Hz" frequency_shows 2:fifty_one:3 3:fifty:3 4:fifty:4 8:fifty:8
keys 5
wait_until "50,0 Hz again" same_as "$fifty"

# 15 %: red from x 1 to 95.
keys Right
wait_until "15 %" shows "Kitöltés: 15%"
wait_until "the 15 % bar" bar_is 11

# Made too narrow, or too short for the screen's rows that are not blank, the terminal says
# what it needs; enlarged again, it shows all once more.
tmux_ resize-window -t "$session" -x 60 -y 20
wait_until "the narrow notice" shows "the terminal is 60 x 20; Lumitakt needs at least 80 columns"
tmux_ resize-window -t "$session" -x 80 -y 12
wait_until "the short notice" shows "the terminal is 80 x 12; Lumitakt needs at least 80 x 18"
tmux_ resize-window -t "$session" -x 80 -y 30
wait_until "the redraw at 80 x 30" shows "Kitöltés: 15%"
wait_until "the 15 % bar after the resize" bar_is 11

keys Escape
wait_until "the quit question" shows "Biztosan ki akar lépni? (I/N)"
keys i
expect_restored_after_exit 0
[ "$(pane_title)" = "$(tmux_ display-message -p -t "$session" '#{host}')" ] ||
  fail "the terminal's title stayed \"$(pane_title)\""

# On 80 x 24 every screen shows its rows that are not blank, in order. The title screen: its
# frame on rows 1-5, the calibration frame below; then the strobe screen: the title frame, the
# big digits' rows 2-9 on rows 6-13, the duty bar on 14, the duty line on 15, the help frame on
# 16-18. The keys work as on 30 rows.
start short 24
wait_until "the title screen at 80 x 24" shows "Kérem várjon!"
[ "$(rows 2 2 | grep -o 'Lumitakt')" = "Lumitakt" ] || fail "no title on row 2"
shows "Időzítés beállítása." || fail "no calibration line"
wait_until "the strobe screen at 80 x 24" shows "Kitöltés: 10%"
wait_until "the strobe screen to be drawn" parked
rows 15 15 | grep -qF "Kitöltés: 10%" || fail "the duty line is not on row 15"
rows 17 17 | grep -qF "Frekvencia: Fel, Le, PgUP, PgDn" || fail "the help line is not on row 17"
rows 14 14 | grep -q '^▏█' || fail "the duty bar is not on row 14"
[ "$(rows 6 13)" == "$(sed -n 2,9p <<<"$fifty")" ] || fail "the big digits of 50,0 Hz are not on rows 6-13"
[ -z "$(rows 19 24 | tr -d ' ')" ] || fail "rows 19-24 are not blank"
keys PPage
wait_until "51,0 Hz at 80 x 24" eval '[ "$(rows 6 13)" == "$(sed -n 2,9p <<<"$fifty_one")" ]'
keys Right
wait_until "15 % at 80 x 24" shows "Kitöltés: 15%"
keys Escape
wait_until "the quit question at 80 x 24" shows "Biztosan ki akar lépni? (I/N)"
keys n
wait_until "the title screen again at 80 x 24" shows "Kérem várjon!"
wait_until "a new run at 80 x 24" shows "Kitöltés: 10%"
keys Escape
wait_until "the quit question again" shows "Biztosan ki akar lépni? (I/N)"
keys i
expect_restored_after_exit 0

# SIGTERM ends the program at its next poll, in order (status 128 + 15); SIGSEGV restores
# the terminal from the handler and dies of the signal (the shell's status 128 + 11).
for signal in TERM SEGV; do
  start "$signal" 30 x11
  wait_for_strobe_screen
  kill -"$signal" "$(cat "$work/$session.pid")"
  expect_restored_after_exit $((128 + $(kill -l "$signal")))
done
# Ending signals during the quit question: USR1 as any ending signal, and two in quick
# succession, whose second may come during the orderly restore (it waits for it) or before
# it (the program is cut short, status 3). Either way the terminal is back as it was.
for signals in USR1 "TERM TERM" "INT HUP"; do
  start "question-${signals// /-}"
  wait_for_strobe_screen
  keys Escape
  wait_until "the quit question" shows "Biztosan ki akar lépni? (I/N)"
  # The program may be gone before the second.
  for signal in $signals; do kill -"$signal" "$(cat "$work/$session.pid")" 2>/dev/null || true; done
  first=${signals%% *}
  expect_restored_after_exit "$((128 + $(kill -l "$first")))|3"
done

# SIGTSTP, then SIGCONT from fg, in a shell with job control: stopped, the terminal is the
# shell's (main screen, cursor shown); continued, the program takes it back and redraws, and
# answers Esc and I.
session=tstp
cat >"$work/$session.sh" <<SCRIPT
set -m
ulimit -c 0
echo "before-lumitakt-$session"
modes=\$(stty -g)
(echo \$BASHPID >"$work/$session.pid"
 exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$program")
status=\$?
while [ \$status = 148 ]; do
  [ "\$modes" = "\$(stty -g)" ] && stopped=same || stopped=changed
  echo "stopped modes=\$stopped"
  while [ ! -e "$work/$session.continue" ]; do sleep 0.1; done
  fg >/dev/null
  status=\$?
done
[ "\$modes" = "\$(stty -g)" ] && modes=same || modes=changed
echo "exited status=\$status modes=\$modes"
exec sleep 600
SCRIPT
tmux_ new-session -d -s "$session" -x 80 -y 30 "bash --norc --noprofile $work/$session.sh"
wait_for_strobe_screen
kill -TSTP "$(cat "$work/$session.pid")"
wait_until "the stop" shows "stopped modes="
shows "stopped modes=same" || fail "stopped with the terminal's modes changed"
[ "$(pane_state)" = "0 1" ] || fail "stopped on the alternate screen or cursor hidden: $(pane_state)"
touch "$work/$session.continue"
wait_until "the alternate screen again" on_alternate_screen
wait_until "the strobe screen again" shows "Kitöltés: 10%"
keys Escape
wait_until "the quit question after the stop" shows "Biztosan ki akar lépni? (I/N)"
keys i
expect_restored_after_exit 0

# Stopped, then bg: in the background the terminal stays the shell's (the main screen, its
# modes), a line typed meanwhile is left to the shell rather than read (or taken for the
# terminal gone, as EIO once was), and fg brings the strobe screen back, answering Esc and I.
session=background
cat >"$work/$session.sh" <<SCRIPT
set -m
ulimit -c 0
(echo \$BASHPID >"$work/$session.pid"
 exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$program")
status=\$?
if [ \$status = 148 ]; then
  bg >/dev/null
  echo "in the background"
  while [ ! -e "$work/$session.continue" ]; do sleep 0.1; done
  fg >/dev/null
  status=\$?
fi
echo "exited status=\$status"
exec sleep 600
SCRIPT
tmux_ new-session -d -s "$session" -x 80 -y 30 "bash --norc --noprofile $work/$session.sh"
wait_for_strobe_screen
kill -TSTP "$(cat "$work/$session.pid")"
wait_until "bg" shows "in the background"
keys "echo typed" Enter
wait_until "the line's echo" shows "echo typed"
sleep 1  # what the program does with the line, it has done by now
state=$(cut -d' ' -f3 "/proc/$(cat "$work/$session.pid")/stat" 2>/dev/null || echo gone)
[ "$state" != Z ] && [ "$state" != gone ] || fail "ended in the background"
[ "$(pane_state)" = "0 1" ] || fail "took the terminal in the background: $(pane_state)"
touch "$work/$session.continue"
wait_until "the alternate screen after fg" on_alternate_screen
wait_until "the strobe screen after fg" shows "Kitöltés: 10%"
keys Escape
wait_until "the quit question after fg" shows "Biztosan ki akar lépni? (I/N)"
keys i
wait_until "the program to end" shows "exited status="
shows "exited status=0" || fail "wrong exit after fg: $(screen_ | grep exited)"

# Started in the background (`lumitakt &` in an interactive shell): its change of the
# terminal's modes stops it (SIGTTOU) before it touches the screen, which still shows what the
# shell wrote; fg brings the strobe screen, which answers Esc and I.
session=started-in-background
tmux_ new-session -d -s "$session" -x 80 -y 30 \
  "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PS1='sh\$ ' bash --norc --noprofile -i"
wait_until "the shell's prompt" shows 'sh$'
keys "echo before-lumitakt-$session" Enter
keys "'$program' &" Enter
# The shell tells of the stop at its next prompt.
stop_told() {
  keys Enter
  sleep 0.5
  shows "Stopped"
}
wait_until "the stop in the background" stop_told
shows "before-lumitakt-$session" || fail "the stop in the background cleared the screen"
[ "$(pane_state)" = "0 1" ] || fail "took the screen in the background: $(pane_state)"
keys fg Enter
wait_for_strobe_screen
keys Escape
wait_until "the quit question after fg" shows "Biztosan ki akar lépni? (I/N)"
keys i
main_screen() { [ "$(pane_state)" = "0 1" ]; }
wait_until "the shell after the end" main_screen
keys 'echo "exited status=$?"' Enter
wait_until "the program's status" shows "exited status=0"

# A 10 MB paste while strobing: read as it comes and dropped beyond what the key queue takes,
# so the program's peak memory stays where it was, and the keys after it still work.
start paste
wait_for_strobe_screen
pid=$(cat "$work/$session.pid")
peak() { awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status"; }
before=$(peak)
head -c $((10 * 1024 * 1024)) /dev/zero | tr '\0' a >"$work/paste"
tmux_ load-buffer -b paste "$work/paste"
tmux_ paste-buffer -b paste -t "$session"
# The Right typed last may be dropped with the paste's end: typed again until one comes.
duty_changed() { keys Right; sleep 0.3; ! shows "Kitöltés: 10%"; }
wait_until "a key after the paste" duty_changed
after=$(peak)
((after - before < 4096)) || fail "the paste raised the peak memory from $before kB to $after kB"
keys Escape
wait_until "the quit question after the paste" shows "Biztosan ki akar lépni? (I/N)"
keys i
expect_restored_after_exit 0

# The terminal closed under a program that no SIGHUP reaches (a session of its own): its
# input ends, and it ends as a hang-up does, status 129.
session=hangup
cat >"$work/$session.sh" <<SCRIPT
setsid bash --norc --noprofile -c 'env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
  "$program"; echo \$? >"$work/$session.status"'
exec sleep 600
SCRIPT
tmux_ new-session -d -s "$session" -x 80 -y 30 "bash --norc --noprofile $work/$session.sh"
wait_for_strobe_screen
tmux_ kill-session -t "$session"
for _ in $(seq 300); do
  [ -s "$work/$session.status" ] && break
  sleep 0.1
done
[ "$(cat "$work/$session.status" 2>/dev/null)" = 129 ] ||
  fail "the closed terminal gave status \"$(cat "$work/$session.status" 2>/dev/null)\", not 129"

# `nohup lumitakt` in a terminal: standard input, output and error redirected, it shows its
# screens on the controlling terminal, answers Esc and I, and leaves the terminal as it was;
# what it says goes to nohup.out. Closed under it, the hang-up changes nothing, as nohup means:
# it flashes on unseen until SIGTERM ends it, status 143.
session="nohup"
cat >"$work/$session.sh" <<SCRIPT
cd "$work"
echo "before-lumitakt-$session"
modes=\$(stty -g)
(echo \$BASHPID >"$work/$session.pid"
 exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER nohup "$program")
status=\$?
[ "\$modes" = "\$(stty -g)" ] && modes=same || modes=changed
echo "exited status=\$status modes=\$modes"
exec sleep 600
SCRIPT
tmux_ new-session -d -s "$session" -x 80 -y 30 "bash --norc --noprofile $work/$session.sh"
wait_for_strobe_screen
keys Escape
wait_until "the quit question under nohup" shows "Biztosan ki akar lépni? (I/N)"
keys i
expect_restored_after_exit 0
grep -qF "lumitakt: timing:" "$work/nohup.out" || fail "nohup.out: $(cat "$work/nohup.out")"
# Only standard output redirected (`lumitakt > file`): the same, on the terminal of standard
# input.
session=redirected
cat >"$work/$session.sh" <<SCRIPT
echo "before-lumitakt-$session"
modes=\$(stty -g)
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$program" >"$work/$session.out"
status=\$?
[ "\$modes" = "\$(stty -g)" ] && modes=same || modes=changed
echo "exited status=\$status modes=\$modes"
exec sleep 600
SCRIPT
tmux_ new-session -d -s "$session" -x 80 -y 30 "bash --norc --noprofile $work/$session.sh"
wait_for_strobe_screen
keys Escape
wait_until "the quit question with standard output redirected" shows "Biztosan ki akar lépni? (I/N)"
keys i
expect_restored_after_exit 0
session=nohup-hangup
cat >"$work/$session.sh" <<SCRIPT
trap '' HUP
cd "$work"
(echo \$BASHPID >"$work/$session.pid"
 exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER nohup "$program")
echo \$? >"$work/$session.status"
SCRIPT
tmux_ new-session -d -s "$session" -x 80 -y 30 "bash --norc --noprofile $work/$session.sh"
wait_for_strobe_screen
tmux_ kill-session -t "$session"
sleep 1
kill -0 "$(cat "$work/$session.pid")" 2>/dev/null || fail "the hang-up ended it under nohup"
kill -TERM "$(cat "$work/$session.pid")"
for _ in $(seq 300); do
  [ -s "$work/$session.status" ] && break
  sleep 0.1
done
[ "$(cat "$work/$session.status" 2>/dev/null)" = 143 ] ||
  fail "SIGTERM after the hang-up gave status \"$(cat "$work/$session.status" 2>/dev/null)\", not 143"

# Cleared for the command as shells do it, `SDL_VIDEODRIVER= DISPLAY= lumitakt`: no display,
# so the terminal, which answers Esc and I (SDL's offscreen driver showed nothing here).
start cleared 30 cleared
wait_for_strobe_screen
keys Escape
wait_until "the quit question with the variables cleared" shows "Biztosan ki akar lépni? (I/N)"
keys i
expect_restored_after_exit 0

# Too narrow from the start: a message that says what it needs, and status 1.
start narrow 24 x11 60
wait_until "the program to end" shows "exited status="
shows "exited status=1 modes=same" || fail "wrong exit: $(screen_ | grep exited)"
tmux_ capture-pane -pJ -t "$session" | # the message wraps: its lines joined
  grep -qF "the terminal is 60 x 24; Lumitakt needs at least 80 columns" || fail "no size message"
echo "PASS: title, strobe, keys, resizing, quit question and exit, 80 x 24, signals, a stop," \
  "bg and fg, started in the background, a paste, a closed terminal, nohup, a redirection," \
  "cleared display variables, too narrow a terminal"
