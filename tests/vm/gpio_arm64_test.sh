#!/usr/bin/env bash
# The arm64 package on a real GPIO driver: Debian's arm64 kernel on QEMU's virt board (TCG),
# whose PL061 controller the kernel drives as gpiochip0. The guest unpacks the package and
# runs its lumitakt on the serial console with LUMITAKT_PORT=gpiochip0:LINE; QEMU's
# pl061_set_output events, with the host's time, are the line as the hardware sees it.
#
#   gpio_arm64_test.sh PATH/TO/lumitakt_VERSION_arm64.deb
#
# Two guests side by side: one flashes the line while keys are typed, ends with Esc I, then
# again by SIGTERM while lit; the other times every write at open, then is refused the line
# held by another program, a line and a chip that do not exist. Skips (77) only where QEMU
# cannot run. LUMITAKT_VM_CACHE: where the kernel and the guest's packages are kept;
# LUMITAKT_VM_KEEP=1 keeps the guests' logs.
set -euo pipefail
export LC_ALL=C.UTF-8
unset TMUX

deb=$(realpath "${1:?usage: gpio_arm64_test.sh PATH/TO/lumitakt_VERSION_arm64.deb}")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/vm/vm_lib.sh
source "$here/vm_lib.sh"
started=$SECONDS

vm_test_begin
work=$VM_TEST_WORK
vm_arch arm64
vm_require_qemu || exit 77
# The guest's kernel and packages, and the libraries its programs need from this machine,
# are Debian's arm64 ones, which apt fetches only once arm64 is one of dpkg's architectures.
dpkg --print-foreign-architectures | grep -qx arm64 ||
  vm_die "arm64 is not a dpkg architecture here, so apt cannot fetch the guest's kernel and" \
    "packages: run scripts/install-dependencies.sh --aarch64 (it adds arm64 and what the" \
    "arm64 build needs)"
command -v tmux >/dev/null || vm_die "tmux is not installed (scripts/install-dependencies.sh --test)"
vm_fetch_kernel
vm_fetch_package busybox-static
VM_BUSYBOX=$VM_PACKAGE_DIR/bin/busybox
vm_fetch_package gpiod
gpiod=$VM_PACKAGE_DIR

# Line 3 of the virt board's PL061 is its power button (an input QEMU drives); 5 is free.
line=5
# As the amd64 bench's (amd64_drivers_test.sh, which says why): the rate, the slope of the
# rises over a window, is the program's, judged within 0.1 % of the one shown; and a flash
# ends late by as much as the guest's wake-up after a long sleep exceeds the engine's margin.
# A write here takes 25-60 us, so the calibration lasts 18-39 s, and the loop counts made the
# period up to 1.4 % longer than the rate set (two passes in 150) when they timed the LED.
# Measured then, in three runs on two cores and three on six shared with a build and the
# amd64 bench: the duty +0.1 to +1.6 points over the one set at 10 % (a 2 ms flash), +0.6 to
# +1.4 at 35 % (17.5 ms), never under it.
period_tolerance_percent=0.1
duty_below_points=1
duty_above_points=3

root="$work/initramfs"
vm_initramfs_begin "$root"
for tool in gpioinfo gpioset; do vm_add_program "$root" "$gpiod/usr/bin/$tool"; done
# The guest unpacks the package itself; its programs' libraries come from this machine's
# arm64 multiarch packages, the versions the package's dependencies name.
dpkg-deb -x "$deb" "$work/package"
for program in lumitakt lumitakt-headless; do
  vm_add_libraries "$root" "$work/package/usr/bin/$program"
done
cp "$deb" "$root/root/lumitakt.deb"
echo "$line" >"$root/root/line"
cp "$here/guests/gpio_arm64_common.sh" "$root/lib/vm/"
vm_initramfs_pack "$root" "$work/base.cpio"
for guest in flash refusals; do
  vm_initramfs_for "$work/base.cpio" "$here/guests/gpio_arm64_$guest.sh" "$work/$guest.cpio"
done

# Every write the refusals guest makes is kept (a few seconds of them): the writes timed at
# open, and the calibration's after them.
VM_TRACE="pl061_set_output pl061_write" VM_TRACE_EVERY=pl061_write \
  vm_boot refusals "$work/refusals.cpio"
# The flashing guest keeps every write too: the calibration's, and one write an edge.
VM_TRACE="pl061_set_output pl061_write" VM_TRACE_EVERY=pl061_write vm_boot flash "$work/flash.cpio"
vm_screen_start flash

# Each check is a test of its own for .ci/run's count, named by what it checks.
source "$here/../../scripts/test-results.sh"
failures=0
# ok CHECK DETAILS, fail CHECK DETAILS.
fail() {
  echo "FAIL: $1: $2"
  record_test_result vm-arm64 "$1" failed
  failures=$((failures + 1))
}
ok() {
  echo "ok: $1: $2"
  record_test_result vm-arm64 "$1" passed
}
now() { date +%s.%N; }
after() {
  sleep "$1"
  now
}
changes() { vm_pl061_output_changes "$1" "$line"; }
# Every write of the line's data (the kernel's address for it, 4 << LINE), as "TIME D0".
data_writes() {
  awk -v data="$(printf '0x%x' $((4 << line)))" "$VM_TRACE_AWK"'
    /:pl061_write / && $(NF - 2) == data { print host_time($1), ($NF != "0x0") }' "$(vm_trace "$1")"
}
# Waits, for up to $3 seconds, until guest $1's line has risen after host time $2.
wait_for_rise() {
  local deadline=$((SECONDS + $3))
  until changes "$1" | awk -v after="$2" '$1 > after && $2 == 1 { found = 1 } END { exit !found }'; do
    ((SECONDS < deadline)) && vm_running "$1" || return 1
    sleep 0.2
  done
}
# type_keys GUEST KEY N: a key N times, a little apart (the program takes a key each flash
# period, and its queue holds 16).
type_keys() {
  local _
  for _ in $(seq "$3"); do
    vm_type "$1" "$2"
    sleep 0.1
  done
}
right=$'\e[C'
# expect_flashing LABEL FROM TO HZ DUTY: between two host times, the line flashed at HZ with
# DUTY percent (the rate over the window and the median duty), each write an edge.
expect_flashing() {
  local label=$1 from=$2 to=$3 hz=$4 duty=$5 figures writes
  figures=$(changes flash | vm_pulses "$from" "$to")
  writes=$(data_writes flash | awk -v from="$from" -v to="$to" '
    $1 > from && $1 <= to { n++; if ($2 != d0) edges++ } { d0 = $2 }
    END { printf "%d writes, %d edges", n, edges }')
  local within="$period_tolerance_percent %, $duty_below_points point below and $duty_above_points above"
  if vm_pulses_match "$figures" "$hz" "$duty" "$from" "$to" "$period_tolerance_percent" \
    "$duty_below_points" "$duty_above_points" &&
    [[ $writes =~ ^([1-9][0-9]*)\ writes,\ ([0-9]+) && ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" ]]; then
    ok "$label" "$figures; $writes"
  else
    fail "$label" "not $hz Hz, $duty % (within $within), one write an edge: $figures; $writes"
  fi
}
# expect_calibration: the flashing guest's first run calibrated with 600000 dark writes after
# at most 200 at open (and the kernel's two as it gave the line out, just before them).
expect_calibration() {
  local record open pause lit
  record=$(data_writes flash | vm_calibration_record 0)
  read -r _ open _ pause _ lit _ <<<"$record"
  if ((open >= 1 && open <= 202 && lit == 0)) && awk -v p="$pause" 'BEGIN { exit !(p > 20) }'; then
    ok "the calibration" "$record"
  else
    fail "the calibration" "not 1 to 200 writes at open, a pause, then 600000 dark ones: $record"
  fi
}
result() { vm_result "$1" "$2" 2>/dev/null || echo "(none)"; }
expect() { # GUEST KEY WANTED WHAT
  local got
  got=$(result "$1" "$2")
  if [[ $got == "$3" ]]; then ok "$4" "$got"; else fail "$4" "\"$got\", not \"$3\""; fi
}
expect_stderr() { # GUEST LABEL PATTERN WHAT
  local got
  got=$(vm_results "$1" "$2.stderr" | tr '\n' ' ')
  if grep -qE -- "$3" <<<"$got"; then ok "$4" "$got"; else fail "$4" "\"$got\" does not match $3"; fi
}
expect_released() { # GUEST LABEL
  local got
  got=$(result "$1" "$2.line")
  if [[ $got == *unused* ]]; then ok "$2: released" "$got"; else fail "$2: released" "held: $got"; fi
  expect "$1" "$2.second-request" 0 "$2: a second program requests the line"
}

# The flashing guest: 50,0 Hz and 10 % from the start, then "2" (20,0 Hz) and five Rights (35 %).
if vm_wait_screen flash "Kitöltés: 10%" 180; then
  echo "strobe screen: $((SECONDS - started)) s"
  first=$(after 0.5)
  first_end=$(after 3)
  vm_type flash 2
  type_keys flash "$right" 5
  if vm_wait_screen flash "Kitöltés: 35%" 20; then
    second=$(after 0.5)
    second_end=$(after 3)
  fi
  vm_type flash $'\e'
  vm_wait_screen flash "Biztosan ki akar lépni? (I/N)" 10 || true
  vm_type flash i
else
  fail "the strobe screen" "never came: $(vm_results flash phase | tr '\n' ' ')"
fi
# The SIGTERM run: 100 % from its first flash, so that the signal comes while the line is lit.
if vm_wait_console flash '@vm phase term' 60 && wait_for_rise flash "$(now)" 180; then
  type_keys flash "$right" 18
  vm_wait_screen flash "Kitöltés: 100%" 10 || true
  full=$(after 0.5)
fi
vm_wait_done flash 240 || fail "the flashing guest" "did not finish"
vm_wait_done refusals 240 || fail "the refusals guest" "did not finish"
echo "guests done: $((SECONDS - started)) s"

echo "--- the package, unpacked in the guest"
unpacked=$(vm_results flash unpacked | tr '\n' ' ')
missing=()
for path in /usr/bin/lumitakt /usr/bin/lumitakt-headless /usr/share/man/man1/lumitakt.1.gz; do
  [[ " $unpacked" == *" $path "* ]] || missing+=("$path")
done
if ((${#missing[@]} == 0)); then ok "unpacked" "$unpacked"; else fail "unpacked" "no ${missing[*]}"; fi
expect flash headless.status 0 "lumitakt-headless --keys \"Esc I\""

echo "--- flashing, keys, Esc I"
if [[ -n ${first:-} ]]; then
  expect_calibration
  expect_flashing "50,0 Hz, 10 %" "$first" "$first_end" 50 10
  if [[ -n ${second:-} ]]; then
    expect_flashing "after 2 and five Rights: 20,0 Hz, 35 %" "$second" "$second_end" 20 35
  else
    fail "after 2 and five Rights: 20,0 Hz, 35 %" "the strobe screen never showed 35 %"
  fi
fi
expect flash esc.status 0 "Esc I: status"
# The line's notice, then how the edges are timed: root in a guest is granted real time.
timing_line="lumitakt: timing: real-time \\(SCHED_FIFO priority 10\\)"
expect_stderr flash esc "^lumitakt: using line $line of gpiochip0 $timing_line $" \
  "Esc I: standard error"
expect_released flash esc

echo "--- SIGTERM while lit"
expect flash term.status 143 "SIGTERM: status"
# At 100 % each period still ends in one dark write, so the signal all but surely comes while
# lit: the periods up to it at full duty, the line 0 after it.
if [[ -n ${full:-} ]]; then
  figures=$(changes flash | vm_pulses "$full" "$(now)")
  read -r _ periods _ _ _ duty _ last _ fitted <<<"$figures"
  cut=$(changes flash | tail -2 |
    awk 'NR == 1 { rise = $1 } NR == 2 { printf "%.1f", ($1 - rise) * 1000 }')
  # The period holds at 100 % too: still 50,0 Hz, as the drop once a period is one write.
  if ((periods >= 10)) && awk -v d="$duty" -v p="$fitted" -v pt="$period_tolerance_percent" \
    'BEGIN { exit !(d >= 98 && p >= 20 * (1 - pt / 100) && p <= 20 * (1 + pt / 100)) }' &&
    [[ $last == 0 ]]; then
    ok "SIGTERM at 100 %" "$figures; the last flash $cut ms, then 0"
  else
    fail "SIGTERM at 100 %" "$figures: not full duty at 50,0 Hz up to the signal and 0 after it"
  fi
else
  fail "SIGTERM at 100 %" "the second run never lit the line"
fi
expect_released flash term
last=$(changes flash | tail -1 | awk '{ print $2 }')
if [[ $last == 0 ]]; then ok "the line at the end" 0; else fail "the line at the end" "$last"; fi

echo "--- the writes timed at open"
expect refusals pace.status 143 "SIGTERM during the calibration: status"
expect_released refusals pace
# The kernel writes a PL061 line's data through an address of its own, 4 << LINE; as the line
# is requested as an output it writes the direction register (0x400), then the data once
# more. Then come the program's writes timed at open, up to the pause in which it draws the
# title screen, and the calibration's, up to the next pause (the run's end). Each spacing is
# what a write took in the guest; the median of those at open is the cost the program judged.
writes=$(awk -v data="$(printf '0x%x' $((4 << line)))" '
    /:pl061_write / && $(NF - 2) == "0x400" { requests++; next }
    requests == 1 && /:pl061_write / && $(NF - 2) == data { split($1, at, "[@:]"); print at[2] }
  ' "$(vm_trace refusals)" |
  awk 'NR == 2 { kind = "open" }
       NR > 2 && kind != "" {
         if ($1 - previous <= 0.02) print kind, ($1 - previous) * 1e6
         else if (kind == "open") { printf "pause %.1f\n", ($1 - previous) * 1e3; kind = "calibration" }
         else kind = ""
       }
       { previous = $1 }' |
  sort -k1,1r -k2,2n | awk '
    { n[$1]++; value[$1, n[$1]] = $2 }
    END {
      split("open pause calibration", order)
      for (k = 1; k <= 3; k++) {
        kind = order[k]
        if (!n[kind]) continue
        if (kind == "pause") { printf "then a pause of %.1f ms; ", value[kind, 1]; continue }
        printf "%s: %d writes, each taking a median %.1f us, 99th percentile %.1f us; ", kind,
          n[kind] + 1, value[kind, int((n[kind] + 1) / 2)], value[kind, int(n[kind] * 0.99) + 1]
      }
    }')
# At most 200, or as many as a second allows (median of them under the 100 us the program
# accepts: the flashing guest shows it accepted).
if [[ $writes =~ ^open:\ ([0-9]+)\ writes.*then\ a\ pause.*calibration: ]] &&
  ((BASH_REMATCH[1] >= 1 && BASH_REMATCH[1] <= 200)); then
  ok "the writes timed at open" "$writes"
else
  fail "the writes timed at open" "not 1 to 200 of them, then a pause, then the calibration: $writes"
fi

echo "--- refusals"
expect refusals held.status 1 "held by another program: status"
expect_stderr refusals held 'in use by "gpioset"' "held by another program: names the holder"
expect refusals no-line.status 1 "no such line: status"
expect_stderr refusals no-line 'gpiochip0 has no line 8 \(it has 8\)' "no such line"
expect refusals no-chip.status 1 "no such chip: status"
expect_stderr refusals no-chip 'there is no GPIO chip gpiochip7' "no such chip"
expect refusals check.status 0 "--check-timing on the line: status"
expect_stderr refusals check "flashes the LED on gpiochip0:" "--check-timing: says it flashes the line"
if vm_results refusals check.out | grep -q "^Machine: a virtual machine"; then
  ok "--check-timing: tells a virtual machine" "$(vm_results refusals check.out | grep '^Machine')"
else
  fail "--check-timing: tells a virtual machine" "$(vm_results refusals check.out | tr '\n' ' ')"
fi
expect flash guest-status 0 "the flashing guest's script"
expect refusals guest-status 0 "the refusals guest's script"

echo "arm64 GPIO guests ($(basename "$VM_KERNEL")): $((SECONDS - started)) s, $failures failed"
((failures == 0))
