#!/usr/bin/env bash
# The real lumitakt on real kernel drivers: Debian's amd64 kernel in QEMU guests (TCG) with
# parallel ports at 0x378 and 0x278, the terminal front end on the serial console, and the
# LED as the device saw it: QEMU's trace of every write to the port's data register, with the
# host's time. Each case is checked on that record (the median period and duty of D0, and D0
# at 0 once the program has ended or stopped), on the program's messages and on its exit
# status. Guests run side by side, one for every two cores, so that none starves another.
#
# The program times each edge on the guest's clock, one write an edge at a deadline chained
# from the train's start at the rate shown, so the rate is the program's, not the host's: it
# is judged as tightly as the guests give it (the tolerances below), and a miss fails the case
# outright. Two cases keep every write the device saw (the ppdev and the shared-CPU ones), and
# so judge what the program controls exactly: at most 200 writes as the port opens, the
# calibration's 600000 after the title screen is drawn, then one write an edge. What fails a
# case: a dark LED or D0 left at 1 (no periods, a duty far off, D0 not 0 after the end or
# during a stop), a rate or duty off, a write that is not an edge, a wrong exit status or
# standard error, a port written that was not chosen.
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
# The rate is the slope of the rises over the window (vm_pulses): each deadline is chained
# from the train's start, so however late single edges come on a busy host, the rate holds
# unless the program times its periods other than from the rate shown. 0.1 % is fifty times
# the 20 ppm the bench asks of ppdev under TCG, room for a window of a few seconds whose
# single edges a busy host delays by milliseconds; the periods that the loop counts made came
# out +0.11 % (ppdev) to over +0.6 % (the shared CPU's long calibration) off. A flash ends
# late by as much as the guest's wake-up after a long sleep exceeds the engine's margin
# (200 us at most): 0.3-0.6 ms after a flash of 18 ms. So the median duty runs high, the more
# the longer the flash: -0.07 to +1.27 points at 10 %, +1.35 to +3.80 at 90 % (job_control
# allows 5 there), measured with the engine before the rate shown; it never came more than
# 0.11 under: a flash is never cut.
# Where the guests' own cores are shared with other work (a -j6 build beside them), the host
# keeps a guest from running for milliseconds at a time: flashes of 18 ms came out 18-25 ms
# and of 2 ms a median 5.7 ms; the duty tolerances do not hold there.
period_tolerance_percent=0.1
duty_below_points=1
duty_above_points=3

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
# Standard error of a run that got its port: the port's notice, if it gives one ($2), then the
# line that says how the edges are timed (root in a guest is granted real time).
timing_line="lumitakt: timing: real-time (SCHED_FIFO priority 10)"
expect_run_stderr() {
  local expected=$timing_line
  [[ -z ${2:-} ]] || expected="$2"$'\n'"$timing_line"
  expect_stderr "$1" "$expected"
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
# at HZ with DUTY percent (the rate over the window and the median duty, within the
# tolerances).
expect_flashing() {
  local label=$1 from=$2 to=$3 hz=$4 duty=$5 figures
  shift 5
  figures=$(changes "$@" | vm_pulses "$from" "$to")
  note "$label: $figures (set: $hz Hz, $duty %)"
  vm_pulses_match "$figures" "$hz" "$duty" "$from" "$to" "$period_tolerance_percent" \
    "$duty_below_points" "$duty_above_points" ||
    fail "$label: D0 did not flash at $hz Hz, $duty % (within $period_tolerance_percent %," \
      "$duty_below_points point below and $duty_above_points above): $figures"
}
# expect_calibration LABEL TITLE: the run that flashed first after host time TITLE timed at
# most 200 writes as the port opened and calibrated with 600000 dark ones.
expect_calibration() {
  local label=$1 record open pause lit
  record=$(changes | vm_calibration_record "$2")
  note "$label: $record"
  read -r _ open _ pause _ lit _ <<<"$record"
  ((open >= 1 && open <= 200)) || fail "$label: $open writes as the port opened, not 1 to 200: $record"
  awk -v pause="$pause" 'BEGIN { exit !(pause > 20) }' ||
    fail "$label: the calibration made other than 600000 writes (no pause before the last" \
      "600000 ahead of the first flash): $record"
  ((lit == 0)) || fail "$label: D0 went to 1 during the calibration: $record"
}
# expect_edges_only LABEL FROM TO: in a case that keeps every write (booted with
# VM_TRACE_EVERY=parallel_ioport_write), each write between two host times was an edge.
expect_edges_only() {
  local label=$1 writes edges
  writes=$(changes | awk -v from="$2" -v to="$3" '
    $1 > from && $1 <= to { n++; if ($2 % 2 != d0) edges++ } { d0 = $2 % 2 }
    END { printf "writes %d edges %d\n", n, edges }')
  note "$label: $writes"
  read -r _ writes _ edges <<<"$writes"
  ((writes > 0 && writes == edges)) || fail "$label: $writes writes for $edges edges"
}
# Waits, for up to 30 s, until D0 rises again after host time $1: a redraw can take seconds
# where the program shares the guest's CPU with busy loops.
wait_for_flashing() {
  local deadline=$((SECONDS + 30))
  until tail -n 20 "$(vm_trace "$case_name")" | awk -v after="$1" "$VM_TRACE_AWK"'
      /:parallel_ioport_write / && / addr 0x00 / && host_time($1) > after &&
        hex_value($NF) % 2 { found = 1 } END { exit !found }'; do
    if ((SECONDS >= deadline)) || ! vm_running "$case_name"; then
      fail "D0 did not flash again within 30 s after $1"
    fi
    sleep 0.2
  done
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
  VM_TRACE_EVERY=parallel_ioport_write boot ppdev "${port_378[@]}"
  # The trace is read once both runs are over: it holds every write, and reading it on a busy
  # two-core host took longer than the second run's title screen stayed up.
  local esc_title esc_strobe esc_end stopped term_title term_strobe term_end
  reach_strobe_screen
  esc_title=$title_at
  esc_strobe=$strobe_at
  esc_end=$(after 3)
  quit_with_esc_i
  expect_result esc.status 0
  stopped=$(now)
  expect_run_stderr esc
  reach_strobe_screen
  term_title=$title_at
  term_strobe=$strobe_at
  term_end=$(after 2)
  # shellcheck disable=SC2016 # expanded in the guest
  vm_control "$case_name" 'kill -TERM $(pidof lumitakt)'
  expect_result term.status 143
  finish
  expect_flashing "Esc I" "$esc_strobe" "$esc_end" 50 10
  expect_calibration "Esc I's run" "$esc_title"
  expect_edges_only "Esc I" "$esc_strobe" "$esc_end"
  expect_dark "after Esc I" "$stopped" "$term_title"
  expect_flashing "SIGTERM" "$term_strobe" "$term_end" 50 10
  expect_calibration "SIGTERM's run" "$term_title"
  expect_edges_only "SIGTERM" "$term_strobe" "$term_end"
  expect_dark "after SIGTERM" "$(now)" "$(now)"
  expect_run_stderr term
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
  expect_run_stderr "$label" "$message"
  expect_flashing "$label" "$strobe" "$end" 50 10
  expect_dark "after Esc I" "$(now)" "$(now)"
}

case_direct_io() {
  boot direct_io "${port_378[@]}"
  single_run_quit_by_esc_i direct ""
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
      expect_run_stderr "$run"
    else
      expect_run_stderr "$run" "lumitakt: using the parallel port at $port ($device)"
    fi
  done
}

case_no_port() {
  boot no_port
  reach_strobe_screen >/dev/null
  quit_with_esc_i
  finish
  expect_result none.status 0
  expect_run_stderr none "lumitakt: no parallel port found; the LED output is emulated"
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
  expect_run_stderr fg
  vm_type "$case_name" $'exit\r'
  finish
  # A flash of 18 ms ends late by the guest's wake-up, and the dark phase of 2 ms, halved while
  # the train catches up with a host's stall, gives back a millisecond a period: measured up
  # to 3.8 points over, on two cores and on six (see the tolerances above).
  duty_above_points=5 expect_flashing "before the stop" "$lit" "$end" 50 90
  expect_dark "stopped" "$stopped" "$resumed"
  duty_above_points=5 expect_flashing "after fg" "$again" "$end_again" 50 90
}

# The program shares the guest's one CPU with four busy loops. Its calibration, in the ordinary
# class, takes five times as long, and so its counts are smaller, by as much; its pulse
# trains run in real time and are timed from the rate shown, so each window flashes at that
# rate, whatever the calibration and the loops do.
case_slow_calibration() {
  VM_TRACE_EVERY=parallel_ioport_write boot slow_calibration "${port_378[@]}"
  local calibration
  reach_strobe_screen 240
  calibration=$(seconds_between "$title_at" "$strobe_at")
  awk -v s="$calibration" 'BEGIN { exit !(s > 10) }' ||
    fail "the calibration took $calibration s, not more than 10 s: the case tests nothing"
  # 50,0 Hz and 10 %, then 2 (20,0 Hz), two Rights (20 %) and 1 (10,0 Hz). Each window begins once
  # the redraw is over and D0 flashes again (a key is taken within a period; no flash comes
  # during a redraw).
  local windows=()
  flashing_window() {
    wait_for_flashing "$1"
    windows+=("$(after 0.5) $(after 3)")
  }
  flashing_window "$strobe_at"
  vm_type "$case_name" 2
  flashing_window "$(after 0.3)"
  type_keys $'\e[C' 2
  expect_screen "Kitöltés: 20%" 30
  flashing_window "$(now)"
  vm_type "$case_name" 1
  flashing_window "$(after 0.3)"
  quit_with_esc_i
  finish
  expect_result slow.status 0
  expect_result cpus 1
  expect_dark "after Esc I" "$(now)" "$(now)"
  expect_calibration "the run" "$title_at"
  local rates=("50 10" "20 10" "20 20" "10 20") index=0 hz duty from to
  for rate in "${rates[@]}"; do
    read -r hz duty <<<"$rate"
    read -r from to <<<"${windows[index++]}"
    expect_flashing "$hz Hz, $duty %" "$from" "$to" "$hz" "$duty"
    expect_edges_only "$hz Hz, $duty %" "$from" "$to"
  done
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
