#!/usr/bin/env bash
# The benchmark's guest rows: the strobes side by side in QEMU guests (TCG, Debian's amd64
# kernel, parport_pc and ppdev, the port at 0x378), as the device saw them: QEMU's trace of
# every write to the port's data register, with the host's time. Two guests, one after the
# other: 2 idle vCPUs, and 1 vCPU shared with two busy loops started before the strobes. In
# each, one after the other: Lumitakt (as root, which the guest grants SCHED_FIFO), Lumitakt
# before (built from the last commit whose loop counts timed the LED), the reference timer
# strobe (bench/guest_strobe.c), and Lumitakt once more as a user without real time; each at
# 50,0 Hz, 10 % (the start screen after the calibration; the reference set so), 500,0 Hz (F5),
# 499,9 Hz (Down) and 500,0 Hz at 100 % (Up, then Right to 100 %), a window of 10 s. Every row
# is judged against the rate set: the period against 1 / f (the least-squares slope of the
# rises), the flash against the duty. Prints a markdown table on standard output.
#
#   guest_rows.sh [PATH/TO/lumitakt]
#
# LUMITAKT_BEFORE_DIR: the source of the program before (default /tmp/lumitakt-before, made
# with git archive from LUMITAKT_BEFORE_COMMIT, default bbae894, if it is not there);
# LUMITAKT_GUEST_WINDOW: the window in seconds (default 10); LUMITAKT_VM_KEEP=1 keeps the logs.
set -euo pipefail
export LC_ALL=C.UTF-8
unset TMUX

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
program=$(realpath "${1:-$repo/build/lumitakt}")
[[ -x $program ]] || { echo "no lumitakt at $program" >&2; exit 1; }
before_dir=${LUMITAKT_BEFORE_DIR:-/tmp/lumitakt-before}
before_commit=${LUMITAKT_BEFORE_COMMIT:-bbae894}
window=${LUMITAKT_GUEST_WINDOW:-10}
# shellcheck source=tests/vm/vm_lib.sh
source "$repo/tests/vm/vm_lib.sh"

vm_test_begin
work=$VM_TEST_WORK
vm_arch amd64
vm_require_qemu >&2 || exit 77
command -v tmux >/dev/null || vm_die "tmux is not installed (scripts/install-dependencies.sh --test)"
vm_fetch_kernel

now() { date +%s.%N; }
say() { echo "guest rows: $*" >&2; }

# The program before, built from its commit's tree (git archive), so that the bench keeps no
# copy of it.
build_before() {
  if [[ ! -e $before_dir/CMakeLists.txt ]]; then
    mkdir -p "$before_dir"
    git -C "$repo" archive "$before_commit" | tar -x -C "$before_dir"
  fi
  cmake -S "$before_dir" -B "$before_dir/build-before" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$before_dir/build-before" -j"${BUILD_JOBS:-$(nproc)}" --target lumitakt >/dev/null
  mkdir -p "$work/before"
  cp "$before_dir/build-before/lumitakt" "$work/before/lumitakt-before"
}

# The reference, linked statically: the guest needs no library for it.
build_reference() {
  cc -std=c11 -O2 -Wall -Wextra -static -o "$work/lumitakt-guest-strobe" "$here/guest_strobe.c"
}

build_initramfs() {
  local root="$work/initramfs"
  vm_initramfs_begin "$root"
  vm_add_program "$root" "$program"
  vm_add_program "$root" "$work/before/lumitakt-before"
  cp "$work/lumitakt-guest-strobe" "$root/usr/bin/"
  vm_add_modules "$root" parport_pc ppdev
  vm_initramfs_pack "$root" "$work/base.cpio"
  vm_initramfs_for "$work/base.cpio" "$here/guests/strobes.sh" "$work/strobes.cpio"
}

# Waits until the guest's console says "@vm begin LABEL"; prints the host's time then.
wait_begin() {
  vm_wait_console "$guest" "@vm begin $1" 300 || vm_die "$guest: $1 never began"
  now
}
expect_screen() {
  vm_wait_screen "$guest" "$1" "${2:-60}" ||
    vm_die "$guest: the console never showed \"$1\"; it shows:$(printf '\n%s' "$(vm_screen "$guest")")"
}
# Types a key and waits until the screen differs (the rate is drawn in big digits, not text).
expect_redraw_after() {
  local shown deadline=$((SECONDS + 60))
  shown=$(vm_screen "$guest")
  vm_type "$guest" "$1"
  while [[ $(vm_screen "$guest") == "$shown" ]]; do
    ((SECONDS < deadline)) || vm_die "$guest: the screen did not change after a key"
    sleep 0.1
  done
}
wait_status() {
  local deadline=$((SECONDS + 60))
  until vm_result "$guest" "$1.status" >/dev/null; do
    ((SECONDS < deadline)) || vm_die "$guest: no status from $1"
    sleep 0.2
  done
}

# Notes where a window starts: "LABEL HZ DUTY FROM TITLE BEGUN" in the guest's row list (when
# the title screen showed and the run began), then waits the window out.
note_window() {
  echo "$1 $2 $3 $(now) $4 $5" >>"$work/$guest.rows"
  sleep "$((window + 1))"
}

# One Lumitakt run, typed at: the window at 50,0 Hz once the strobe screen is up, F5 and the
# window at 500,0 Hz, Down and at 499,9 Hz, Up and Right to 100 % and at 500,0 Hz, then Esc I.
drive_lumitakt() {
  local label=$1 begun title
  begun=$(wait_begin "$label")
  expect_screen "Kérem várjon!" 60
  title=$(now)
  expect_screen "Kitöltés: 10%" 300
  sleep 1
  note_window "$label" 50 10 "$title" "$begun"
  expect_redraw_after $'\e[15~'
  sleep 1
  note_window "$label" 500 10 "$title" "$begun"
  expect_redraw_after $'\e[B'
  sleep 1
  note_window "$label" 499.9 10 "$title" "$begun"
  expect_redraw_after $'\e[A'
  local _
  for _ in $(seq 18); do
    vm_type "$guest" $'\e[C'
    sleep 0.1
  done
  expect_screen "Kitöltés: 100%" 60
  sleep 1
  note_window "$label" 500 100 "$title" "$begun"
  vm_type "$guest" $'\e'
  expect_screen "Biztosan ki akar lépni? (I/N)" 30
  vm_type "$guest" i
  wait_status "$label"
}

# The reference runs by itself for 12 s at the rate and duty its label names
# (reference-HZ-DUTY); its window starts 0.5 s after it began.
note_reference() {
  local label=$1 begun rate
  begun=$(wait_begin "$label")
  rate=${label#reference-}
  echo "$label ${rate%-*} ${rate#*-} $(awk -v t="$begun" 'BEGIN { printf "%.6f", t + 0.5 }') - $begun" \
    >>"$work/$guest.rows"
  wait_status "$label"
}

# run_guest NAME CPUS LOOPS: boots the guest, drives every strobe in it, and leaves its writes
# as "TIME VALUE" lines in $work/NAME.writes (the trace itself, hundreds of MB, is dropped).
run_guest() {
  guest=$1
  say "$guest: $2 vCPU, $3 busy loops ($(date -u +%H:%M:%S))"
  : >"$work/$guest.rows"
  VM_CPUS=$2 VM_APPEND="bench_busy_loops=$3" VM_TRACE_EVERY=parallel_ioport_write \
    vm_boot "$guest" "$work/strobes.cpio" \
    -chardev null,id=lpt1 -device isa-parallel,chardev=lpt1,index=0,iobase=0x378
  vm_screen_start "$guest"
  drive_lumitakt after
  drive_lumitakt before
  local rate
  for rate in 50-10 500-10 499.9-10 500-100; do note_reference "reference-$rate"; done
  drive_lumitakt after-user
  vm_wait_done "$guest" 120 || vm_die "$guest: the guest did not finish"
  vm_parallel_data_changes "$guest" >"$work/$guest.writes"
  rm -f "$(vm_trace "$guest")"
  say "$guest: done ($(date -u +%H:%M:%S))"
}

# The calibration the device saw for a Lumitakt row (the 600000 writes before the run's first
# rise), in seconds; "-" for the reference.
row_calibration() {
  local label=$1 title=$2 begun=$3 seconds
  if [[ $label == reference-* ]]; then
    echo -
    return
  fi
  read -r _ _ _ _ _ _ _ seconds < <(awk -v from="$begun" '$1 >= from - 0.5' "$work/$guest.writes" |
    vm_calibration_record "$title")
  echo "$seconds"
}

# What each row of the table is called.
strobe_name() {
  case "$1" in
    after) echo "Lumitakt, root (real time)" ;;
    after-user) echo "Lumitakt, user (ordinary class)" ;;
    before) echo "Lumitakt at $before_commit (periods from the loop counts)" ;;
    reference-*) echo "reference: sleep+spin, FIFO" ;;
  esac
}

# The class each run reported on standard error (its timing line).
strobe_class() {
  local class
  class=$(vm_results "$guest" "$1.stderr" | sed -n 's/.*timing: \([a-z-]*\).*/\1/p' | head -1)
  echo "${class:-not reported}"
}

# One table row from the writes: the period (the least-squares slope) and the mean against
# 1 / f, p1 / p99 against it, median / p10 flash as a share of it, the longest period, and
# whether the period is within 20 ppm and the median flash within 0.5 points of the duty (at
# 100 %, the period alone).
table_row() {
  local setup=$1 label=$2 hz=$3 duty=$4 from=$5 title=$6 begun=$7 figures calibration
  calibration=$(row_calibration "$label" "$title" "$begun")
  figures=$(awk -v from="$from" -v seconds="$window" -f "$here/guest_figures.awk" "$work/$guest.writes")
  echo "$guest $label $hz Hz $duty %: calibration_s $calibration; $figures; class $(strobe_class "$label")" >>"$work/notes"
  awk -v setup="$setup" -v hz="$hz" -v duty="$duty" -v name="$(strobe_name "$label")" \
    -v figures="$figures" 'BEGIN {
      n = split(figures, f, " "); for (i = 1; i < n; i += 2) v[f[i]] = f[i + 1]
      p = 1 / hz
      rate = sprintf("%.1f Hz, %d %%", hz, duty); sub(/\./, ",", rate)
      if (v["periods"] == 0) { printf "| %s, %s | %s | no periods | | | | | | |\n", setup, rate, name; exit }
      ppm = (v["fitted_s"] / p - 1) * 1e6
      flash = (v["flash_median_s"] / p * 100 - duty)
      # At 100 % the flash is the period less its one dark write (17-44 us on ppdev here).
      if (duty == 100) flash = 0
      met = (ppm <= 20 && ppm >= -20 && flash <= 0.5 && flash >= -0.5) ? "met" : "**missed**"
      printf "| %s, %s | %s | %+.1f ppm | %+.4f %% | %+.1f / %+.1f µs | %.2f / %.2f %% | %.2f ms (%+.0f µs) | %d | %s |\n",
        setup, rate, name, ppm, (v["mean_s"] / p - 1) * 100,
        (v["p1_s"] - p) * 1e6, (v["p99_s"] - p) * 1e6,
        v["flash_median_s"] / p * 100, v["flash_p10_s"] / p * 100,
        v["longest_s"] * 1000, (v["longest_s"] - p) * 1e6, v["periods"], met
    }'
}

# A guest's rows in the table's order: each rate, and at it before, Lumitakt (root, then
# user), the reference.
guest_table() {
  local setup=$1 rate strobe label hz duty from title begun
  for rate in "50 10" "500 10" "499.9 10" "500 100"; do
    for strobe in before after after-user reference; do
      while read -r label hz duty from title begun; do
        [[ ${label%%-[0-9]*} == "$strobe" && "$hz $duty" == "$rate" ]] &&
          table_row "$setup" "$label" "$hz" "$duty" "$from" "$title" "$begun"
      done <"$work/$guest.rows"
    done
  done
  return 0
}

say "building the program before ($before_commit) and the reference"
build_before
build_reference
build_initramfs
: >"$work/notes"
started=$(date -u '+%Y-%m-%d %H:%M UTC')
run_guest idle 2 0
idle_rows=$(guest_table "2 idle vCPUs")
run_guest busy 1 2
busy_rows=$(guest_table "1 vCPU, 2 busy loops")
echo "Guest rows of $started ($(basename "$VM_KERNEL"), QEMU $("$VM_QEMU" --version | head -1 |
  awk '{ print $4 }'), TCG, a window of $window s a row):"
echo
echo "| Row | Strobe | Period (fit) vs 1 / f | Mean vs 1 / f | p1 / p99 vs 1 / f | Median / p10 flash | Longest period | Periods | Within 20 ppm, median flash within 0.5 points (at 100 %: the period) |"
echo "|---|---|---|---|---|---|---|---|---|"
echo "$idle_rows"
echo "$busy_rows"
echo
echo "Per row (the calibration the device saw; figures; the timing class the run reported):"
echo
sed 's/^/    /' "$work/notes"
