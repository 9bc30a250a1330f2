#!/usr/bin/env bash
# The real lumitakt on real kernel drivers: Debian's amd64 kernel in QEMU guests (TCG) with
# parallel ports at 0x378 and 0x278, the terminal front end on the serial console, and the
# LED as the device saw it: QEMU's trace of every write to the port's data register, with the
# host's time. Each case is checked on that record (the median period and duty of D0, and D0
# at 0 once the program has ended or stopped), on the program's messages and on its exit
# status. Guests run side by side, one for every two cores, so that none starves another.
#
#   amd64_drivers_test.sh PATH/TO/lumitakt
#
# LUMITAKT_VM_CACHE: where the kernel is kept (default ~/.cache/lumitakt-vm);
# LUMITAKT_VM_JOBS: guests at once (default: half the cores); LUMITAKT_VM_CASES: the
# cases to run (default: all); LUMITAKT_VM_KEEP=1 keeps the guests' logs.
set -euo pipefail
export LC_ALL=C.UTF-8
unset TMUX

program=$(realpath "${1:?usage: amd64_drivers_test.sh PATH/TO/lumitakt}")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/vm/vm_lib.sh
source "$here/vm_lib.sh"

vm_test_begin
work=$VM_TEST_WORK
vm_arch amd64

vm_require_qemu || exit 77
command -v tmux >/dev/null || vm_die "tmux is not installed (scripts/install-dependencies.sh --test)"
vm_fetch_kernel

# The flash rate and duty set are met within this much (see README, "Tested on real drivers").
# Under TCG a port write costs what the host gives it (1-30 us, more when the host is busy),
# and QEMU's timers and the trace's host times add jitter of their own. With the pace above
# nine writes in ten the medians came out within 0.5 % and 0.2 points on a host left to the
# bench, but up to 14 % off where the host's load moved between the calibration and the
# flashing (guests side by side with other work; direct I/O, whose writes cost a microsecond,
# on two cores shared with other work). 20 % still tells a working LED from a dark, stuck or
# wrongly calibrated one (a negative calibration flashes nothing; a pace that writes keep
# exceeding was 29 % off); how close the rate comes on a PC is the benchmark's business.
period_tolerance_percent=20
duty_tolerance_points=2
# On a CPU shared with busy loops the scheduler decides each flash's length (a flash stays lit
# while the program is away: 4 % to 84 % measured for 10 % set), and the program gets a
# larger share once it sleeps in the dark part than while it calibrated: what holds is the
# rate over seconds, near the one set (up to 47 % above it, measured), and how the rates
# after two keys compare (2.05 to 2.66 for 2.5, 1.82 to 2.01 for 2).
shared_rate_tolerance_percent=50
shared_ratio_tolerance_percent=25

port_378=(-chardev "null,id=lpt1" -device "isa-parallel,chardev=lpt1,index=0,iobase=0x378")
# Its IRQ is QEMU's default 7 as well: on IRQ 5 the guest crawled (a calibration of minutes).
port_278=(-chardev "null,id=lpt2" -device "isa-parallel,chardev=lpt2,index=1,iobase=0x278")

root="$work/initramfs"
vm_initramfs_begin "$root"
vm_add_program "$root" "$program"
vm_add_modules "$root" parport_pc ppdev
vm_initramfs_pack "$root" "$work/base.cpio"

now() { date +%s.%N; }
# The seconds from host time $1 to $2.
seconds_between() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.3f", to - from }'; }
# Sleeps, then prints the time: the end of a stretch of flashing to measure.
after() {
  sleep "$1"
  now
}

# Each case's driver runs in a subshell of its own; what it found goes to $work/NAME.out, a
# failure to $work/NAME.fail.
note() { echo "$*" >>"$work/$case_name.out"; }
fail() {
  echo "$*" >>"$work/$case_name.fail"
  exit 1
}
# A rate, duty or ratio of rates beyond its tolerance on a LED that flashed: the one failure
# that the host's load alone can cause (see the tolerances above), so the case runs once
# more, alone; a second miss fails it.
rate_missed() {
  : >"$work/$case_name.rate"
  fail "$@"
}
expect_screen() {
  vm_wait_screen "$case_name" "$1" "${2:-60}" ||
    fail "the console never showed \"$1\"; it shows:$(printf '\n%s' "$(vm_screen "$case_name")")"
}
expect_result() {
  local label=$1 expected=$2 seconds=${3:-60} deadline=$((SECONDS + ${3:-60})) got
  while ! got=$(vm_result "$case_name" "$label"); do
    if ((SECONDS >= deadline)) || ! vm_running "$case_name"; then
      fail "no $label reported in $seconds s"
    fi
    sleep 0.1
  done
  [[ $got == "$expected" ]] || fail "$label is \"$got\", not \"$expected\""
}
expect_stderr() {
  local label=$1 expected=$2 got
  got=$(vm_results "$case_name" "$label.stderr")
  [[ $got == "$expected" ]] ||
    fail "$label: standard error is \"$got\", not \"$expected\""
}
# The data register's changes as the device saw them: the guest's only port, or with
# "base ADDRESS", the port there (read once the guest has ended, from a trace of every I/O
# write, and kept).
changes() {
  if [[ ${1:-} == base ]]; then
    local kept="$work/$case_name.$2.changes"
    [[ -e $kept ]] || vm_io_write_changes "$case_name" "$2" >"$kept"
    cat "$kept"
  else
    vm_parallel_data_changes "$case_name"
  fi
}
# expect_flashing LABEL FROM TO HZ DUTY [base ADDRESS]: between two host times, D0 flashed
# at HZ with DUTY percent (median period and duty, within the tolerances).
expect_flashing() {
  local label=$1 from=$2 to=$3 hz=$4 duty=$5 figures
  shift 5
  figures=$(changes "$@" | vm_pulses "$from" "$to")
  note "$label: $figures (set: $hz Hz, $duty %)"
  vm_pulses_match "$figures" "$hz" "$duty" "$from" "$to" "$period_tolerance_percent" \
    "$duty_tolerance_points" ||
    rate_missed "$label: D0 did not flash at $hz Hz, $duty % (within" \
      "$period_tolerance_percent % and $duty_tolerance_points points): $figures"
}
# expect_flashing_shared LABEL FROM TO HZ: on a shared CPU, D0 flashed HZ times a second
# over the window (within the shared tolerance). Prints that rate and the median duty.
expect_flashing_shared() {
  local label=$1 from=$2 to=$3 hz=$4 figures
  figures=$(changes | vm_pulses "$from" "$to")
  local seconds rate
  seconds=$(seconds_between "$from" "$to")
  rate=$(awk -v seconds="$seconds" '{ printf "%.2f", $2 / seconds }' <<<"$figures")
  note "$label: $rate flashes a second; $figures"
  awk -v hz="$hz" -v rate="$rate" -v t="$shared_rate_tolerance_percent" \
    'BEGIN { exit !(rate >= hz * (1 - t / 100) && rate <= hz * (1 + t / 100)) }' ||
    rate_missed "$label: D0 flashed $rate times a second, not $hz (within" \
      "$shared_rate_tolerance_percent %): $figures"
  awk -v rate="$rate" '{ print rate, $6 }' <<<"$figures"
}
# expect_ratio LABEL A B EXPECTED TOLERANCE: A / B is EXPECTED within TOLERANCE percent.
expect_ratio() {
  awk -v a="$2" -v b="$3" -v e="$4" -v t="$5" \
    'BEGIN { exit !(b > 0 && a / b >= e * (1 - t / 100) && a / b <= e * (1 + t / 100)) }' ||
    rate_missed "$1: $2 / $3 is not $4 (within $5 %)"
  note "$1: $(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }') (set: $4)"
}
# expect_dark LABEL FROM TO [base ADDRESS]: D0 at 0 at FROM and unchanged until TO.
expect_dark() {
  local label=$1 from=$2 to=$3
  shift 3
  local figures
  figures=$(changes "$@" | awk -v from="$from" -v to="$to" '
    $1 <= from { d0 = $2 % 2; last = $1 } $1 > from && $1 <= to && $2 % 2 != d0 { changed++ }
    END { printf "d0 %d changes %d since %.3f s before\n", d0, changed, from - last }')
  note "$label: $figures"
  [[ $figures == "d0 0 changes 0 "* ]] || fail "$label: D0 was not dark: $figures"
}
# expect_no_flashing LABEL FROM TO [base ADDRESS]: D0 never went to 1 between two times.
expect_no_flashing() {
  local label=$1 from=$2 to=$3
  shift 3
  local rises
  rises=$(changes "$@" | awk -v from="$from" -v to="$to" \
    '$1 >= from && $1 <= to && $2 % 2 == 1 { n++ } END { print n + 0 }')
  note "$label: $rises rising edges"
  [[ $rises == 0 ]] || fail "$label: D0 went to 1 $rises times"
}
# Through the title screen to the strobe screen: sets title_at and strobe_at to the times they
# appeared, and notes how long the calibration seemed to take from here.
reach_strobe_screen() {
  expect_screen "Kérem várjon!" 60
  title_at=$(now)
  expect_screen "Kitöltés: 10%" "${1:-90}"
  strobe_at=$(now)
  note "calibration: $(seconds_between "$title_at" "$strobe_at") s on the title screen"
}
# type_keys KEY N: a key N times, a little apart (the program takes a key each flash period,
# and its queue holds 16).
type_keys() {
  local _
  for _ in $(seq "$2"); do
    vm_type "$case_name" "$1"
    sleep 0.1
  done
}
quit_with_esc_i() {
  vm_type "$case_name" $'\e'
  expect_screen "Biztosan ki akar lépni? (I/N)" 10
  vm_type "$case_name" i
}
boot() {
  vm_initramfs_for "$work/base.cpio" "$here/guests/$1.sh" "$work/$case_name.cpio"
  shift
  vm_boot "$case_name" "$work/$case_name.cpio" "$@"
  vm_screen_start "$case_name"
}
finish() {
  vm_wait_done "$case_name" "${1:-60}" || fail "the guest did not finish"
  expect_result guest-status 0
}

case_ppdev() {
  boot ppdev "${port_378[@]}"
  local strobe end stopped
  reach_strobe_screen
  strobe=$strobe_at
  end=$(after 3)
  quit_with_esc_i
  expect_result esc.status 0
  stopped=$(now)
  expect_flashing "Esc I" "$strobe" "$end" 50 10
  expect_stderr esc ""
  reach_strobe_screen
  strobe=$strobe_at
  end=$(after 2)
  # shellcheck disable=SC2016 # expanded in the guest
  vm_control "$case_name" 'kill -TERM $(pidof lumitakt)'
  expect_result term.status 143
  expect_dark "after Esc I" "$stopped" "$title_at"
  expect_flashing "SIGTERM" "$strobe" "$end" 50 10
  finish
  expect_dark "after SIGTERM" "$(now)" "$(now)"
  expect_stderr term ""
}

# One run ended by Esc I: D0 flashed at 50 Hz and 10 %, and was left at 0; the run's status
# is 0 and its standard error the line given.
single_run_quit_by_esc_i() {
  local label=$1 message=$2 strobe end
  reach_strobe_screen
  strobe=$strobe_at
  end=$(after 3)
  quit_with_esc_i
  finish
  expect_result "$label.status" 0
  expect_stderr "$label" "$message"
  expect_flashing "$label" "$strobe" "$end" 50 10
  expect_dark "after Esc I" "$(now)" "$(now)"
}

case_direct_io() {
  boot direct_io "${port_378[@]}"
  # Its writes cost a microsecond or two under TCG, so its calibration lasts little more than a
  # second, and whatever else the guest does then (drawing the title screen on the serial
  # console, we suspect) weighs on it: on two host cores in a full CI run the rate came out
  # 30-34 % fast twice running, on the same cores alone 6 % and on four 3 %. The case shows
  # direct I/O driving D0 without a driver; the ppdev cases show the rate.
  period_tolerance_percent=40 single_run_quit_by_esc_i direct ""
  ! vm_result "$case_name" driver >/dev/null || fail "a parport driver was loaded"
}

case_lpt2_only() {
  boot lpt2_only "${port_278[@]}"
  single_run_quit_by_esc_i lpt2 "lumitakt: using the parallel port at 0x278 (/dev/parport0)"
}

case_two_ports() {
  VM_TRACE="parallel_ioport_write memory_region_ops_write" boot two_ports "${port_378[@]}" \
    "${port_278[@]}"
  # This machine numbers them so: the port at 0x378 is not the lowest-numbered one.
  expect_result base.parport0 632 60
  expect_result base.parport1 888
  # Each run: its name, the port it should flash, the other one, LUMITAKT_PORT. The trace is
  # read once all have run: it holds every I/O write, and reading it takes a while.
  local runs=(auto:0x378:0x278: parport1:0x378:0x278:/dev/parport1
    parport0:0x278:0x378:/dev/parport0)
  local run port other device times=()
  for run in "${runs[@]}"; do
    IFS=: read -r run port other device <<<"$run"
    reach_strobe_screen
    times+=("$title_at $strobe_at $(after 2)")
    quit_with_esc_i
    expect_result "$run.status" 0
    times[-1]+=" $(now)"
  done
  finish
  local index=0 title strobe end stopped
  for run in "${runs[@]}"; do
    IFS=: read -r run port other device <<<"$run"
    read -r title strobe end stopped <<<"${times[index++]}"
    expect_flashing "$run: $port" "$strobe" "$end" 50 10 base "$port"
    expect_no_flashing "$run: $other meanwhile" "$title" "$stopped" base "$other"
    expect_dark "$run: $port after Esc I" "$stopped" "$stopped" base "$port"
    if [[ -z $device ]]; then
      expect_stderr "$run" ""
    else
      expect_stderr "$run" "lumitakt: using the parallel port at $port ($device)"
    fi
  done
}

case_no_port() {
  boot no_port
  reach_strobe_screen >/dev/null
  quit_with_esc_i
  finish
  expect_result none.status 0
  expect_stderr none "lumitakt: no parallel port found; the LED output is emulated"
  [[ ! -s $(vm_trace "$case_name") ]] || fail "a parallel port was written: $(head -3 "$(vm_trace "$case_name")")"
  note "no port: no parallel port device, no write traced"
}

case_refused() {
  boot refused "${port_378[@]}"
  finish 120
  expect_result holder ppdev0
  expect_result claimed.status 1
  expect_stderr claimed "lumitakt: cannot claim the parallel port /dev/parport0: No such device or address; another program or driver has claimed it (the printer driver lp, for one: modprobe -r lp)"
  expect_result holder.status 143
  expect_result outsider.status 1
  expect_stderr outsider "lumitakt: cannot open the parallel port /dev/parport0: Permission denied; add your user to the lp group (as root: usermod -aG lp user), then log in again"
  note "claimed: status 1: $(vm_results "$case_name" claimed.stderr)"
  note "outside lp: status 1: $(vm_results "$case_name" outsider.stderr)"
}

case_job_control() {
  boot job_control "${port_378[@]}"
  expect_screen "vm$" 60
  vm_type "$case_name" $'lumitakt 2>/tmp/err\r'
  local strobe
  reach_strobe_screen
  strobe=$strobe_at
  # 90 %: the LED is lit most of the time, so a stop that left it as it was would show.
  type_keys $'\e[C' 16
  expect_screen "Kitöltés: 90%" 20
  local lit end stopped resumed again end_again
  lit=$(after 0.5)
  end=$(after 2.5)
  # shellcheck disable=SC2016 # expanded in the guest
  vm_control "$case_name" 'kill -TSTP $(pidof lumitakt)'
  vm_wait_console "$case_name" 'Stopped' 20 || fail "the shell never said the job stopped"
  stopped=$(now)
  expect_screen "vm$" 10
  resumed=$(after 3)
  vm_type "$case_name" $'fg\r'
  expect_screen "Kitöltés: 90%" 20
  again=$(after 0.5)
  end_again=$(after 2.5)
  quit_with_esc_i
  # $? after fg: the status the job ended with. The markers are split so that the command's
  # echo on the console does not read as its output.
  expect_screen "vm$" 10
  vm_type "$case_name" $'echo "@""vm fg.status $?"; echo "@""vm fg.stderr $(cat /tmp/err)"\r'
  expect_result fg.status 0
  expect_stderr fg ""
  vm_type "$case_name" $'exit\r'
  finish
  expect_flashing "before the stop" "$lit" "$end" 50 90
  expect_dark "stopped" "$stopped" "$resumed"
  expect_flashing "after fg" "$again" "$end_again" 50 90
  # Resumed, it flashes as it did before the stop.
  local before after
  before=$(changes | vm_pulses "$lit" "$end" | awk '{ print $4 }')
  after=$(changes | vm_pulses "$again" "$end_again" | awk '{ print $4 }')
  expect_ratio "period after fg / before the stop" "$after" "$before" 1 3
}

case_slow_calibration() {
  boot slow_calibration "${port_378[@]}"
  local strobe end from calibration
  reach_strobe_screen 240
  calibration=$(seconds_between "$title_at" "$strobe_at")
  awk -v s="$calibration" 'BEGIN { exit !(s > 10) }' ||
    fail "the calibration took $calibration s, not more than 10 s: the case tests nothing"
  strobe=$strobe_at
  end=$(after 3)
  local at50 at20 at20wide at10 ten twenty
  read -r at50 _ < <(expect_flashing_shared "50 Hz, 10 %" "$strobe" "$end" 50)
  # 20,0 Hz, then 20 %, then 10,0 Hz.
  vm_type "$case_name" 2
  from=$(after 1)
  end=$(after 3)
  read -r at20 ten < <(expect_flashing_shared "20 Hz, 10 %" "$from" "$end" 20)
  type_keys $'\e[C' 2
  expect_screen "Kitöltés: 20%" 10
  from=$(after 0.5)
  end=$(after 3)
  read -r at20wide twenty < <(expect_flashing_shared "20 Hz, 20 %" "$from" "$end" 20)
  vm_type "$case_name" 1
  from=$(after 1)
  end=$(after 4)
  read -r at10 _ < <(expect_flashing_shared "10 Hz, 20 %" "$from" "$end" 10)
  quit_with_esc_i
  finish
  expect_result slow.status 0
  expect_result cpus 1
  expect_dark "after Esc I" "$(now)" "$(now)"
  [[ -n $at50 && -n $at20 && -n $at20wide && -n $at10 ]] || fail "a window was not measured"
  expect_ratio "rate at 50 Hz / at 20 Hz" "$at50" "$at20" 2.5 "$shared_ratio_tolerance_percent"
  expect_ratio "rate at 20 Hz / at 10 Hz" "$at20wide" "$at10" 2 "$shared_ratio_tolerance_percent"
  # The flash widths are the scheduler's here (see above), so they are shown, not judged; the
  # bench's other cases and the benchmark judge them.
  note "median duty at 20 % / at 10 %: $twenty / $ten"
}

all_cases=(slow_calibration ppdev job_control two_ports direct_io lpt2_only refused no_port)
read -r -a cases <<<"${LUMITAKT_VM_CASES:-${all_cases[*]}}"
# Half the cores: a guest's CPU keeps a host core busy, and QEMU's trace, the console's
# reader and the checks need the rest, or the guests' flashes would follow the host's slices.
jobs=${LUMITAKT_VM_JOBS:-$(($(nproc) / 2 > 0 ? $(nproc) / 2 : 1))}
run_case() {
  (
    begun=$SECONDS
    "case_$case_name"
    note "passed in $((SECONDS - begun)) s"
  )
}
started=$SECONDS
for case_name in "${cases[@]}"; do
  declare -F "case_$case_name" >/dev/null || vm_die "no case $case_name"
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_case &
done
wait || true

for case_name in "${cases[@]}"; do
  [[ -e $work/$case_name.rate ]] || continue
  # Everything the first run left (its findings, and the port changes read from its guest's
  # trace) goes aside: the retry reads its own guest, and nothing of the first one's.
  for kept in "$work/$case_name".*; do
    mv "$kept" "$work/$case_name.first.${kept#"$work/$case_name."}"
  done
  vm_stop "$case_name"
  note "the first run missed the rate (below); run again alone:"
  sed 's/^/  first run: /' "$work/$case_name.first.out" "$work/$case_name.first.fail" \
    >>"$work/$case_name.out"
  run_case || true
done

failed=0
for case_name in "${cases[@]}"; do
  echo "== $case_name"
  [[ -e $work/$case_name.out ]] && sed 's/^/   /' "$work/$case_name.out"
  if [[ -e $work/$case_name.fail ]] || ! grep -q '^passed' "$work/$case_name.out" 2>/dev/null; then
    failed=$((failed + 1))
    echo "FAIL $case_name: $(cat "$work/$case_name.fail" 2>/dev/null || echo "stopped early")"
  fi
done
echo "$((${#cases[@]} - failed)) passed, $failed failed (guests: $(basename "$VM_KERNEL"), $jobs at" \
  "once, $((SECONDS - started)) s)"
((failed == 0))
