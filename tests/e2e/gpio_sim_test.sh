#!/usr/bin/env bash
# The real lumitakt on a simulated GPIO chip (the kernel's gpio-sim, through configfs): with
# LUMITAKT_PORT naming one of its lines, the program requests it as "lumitakt", flashes it,
# and leaves it at 0 and released after Esc I. Needs root and a kernel with gpio-sim; skips
# and says why elsewhere (most containers and CI machines).
#
#   gpio_sim_test.sh PATH/TO/lumitakt
set -euo pipefail
export LC_ALL=C.UTF-8
unset TMUX

program=$(realpath "${1:?usage: gpio_sim_test.sh PATH/TO/lumitakt}")
skip() {
  echo "skipped: $*"
  exit 77
}
[[ $(id -u) -eq 0 ]] || skip "creating a gpio-sim chip needs root"
command -v tmux >/dev/null || skip "tmux is not installed"
modprobe gpio-sim 2>/dev/null || true
configfs=/sys/kernel/config
[[ -d $configfs ]] || mount -t configfs none "$configfs" 2>/dev/null || true
[[ -d $configfs/gpio-sim ]] || skip "this kernel offers no gpio-sim ($configfs/gpio-sim is missing)"

simulator="$configfs/gpio-sim/lumitakt-$$"
socket="lumitakt-gpio-$$"
work=$(mktemp -d)
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  if [[ -d $simulator ]]; then
    echo 0 >"$simulator/live" 2>/dev/null || true
    rmdir "$simulator/bank0" 2>/dev/null || true
    rmdir "$simulator" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  tmux_ capture-pane -p -t gpio 2>/dev/null || true
  exit 1
}

mkdir "$simulator" "$simulator/bank0"
echo 8 >"$simulator/bank0/num_lines"
echo 1 >"$simulator/live"
chip=$(cat "$simulator/bank0/chip_name")
line=3
value_file=$(echo /sys/devices/platform/"$(cat "$simulator/dev_name")"/"$chip"/sim_gpio$line/value)
[[ -r $value_file ]] || fail "the simulated line's value is not at $value_file"

cat >"$work/run.sh" <<SCRIPT
env -u DISPLAY -u WAYLAND_DISPLAY LUMITAKT_PORT="$chip:$line" "$program"
echo "exited status=\$?"
exec sleep 600
SCRIPT
tmux_ new-session -d -s gpio -x 80 -y 30 "bash $work/run.sh"

# Flashing: the line is seen high at least once within a few seconds (10 % duty at 50 Hz).
lit=0
for _ in $(seq 400); do
  if [[ $(cat "$value_file") == 1 ]]; then
    lit=1
    break
  fi
  sleep 0.01
done
[[ $lit == 1 ]] || fail "the line never went high"

tmux_ send-keys -t gpio Escape
sleep 0.5
tmux_ send-keys -t gpio i
for _ in $(seq 100); do
  tmux_ capture-pane -p -t gpio | grep -q "exited status=" && break
  sleep 0.05
done
tmux_ capture-pane -p -t gpio | grep -q "exited status=0" || fail "lumitakt did not exit 0"
[[ $(cat "$value_file") == 0 ]] || fail "the line was left at $(cat "$value_file")"
if command -v gpioinfo >/dev/null && gpioinfo "$chip" | grep -q '"lumitakt"'; then
  fail "the line is still requested"
fi
echo "ok: $chip line $line flashed, then 0 and released"
