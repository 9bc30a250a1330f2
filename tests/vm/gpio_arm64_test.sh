#!/usr/bin/env bash
# The arm64 package on a real GPIO driver: Debian's arm64 kernel on QEMU's virt board (TCG),
# whose PL061 controller the kernel drives as gpiochip0. The guest unpacks the package and
# runs its lumitakt on the serial console with LUMITAKT_PORT=gpiochip0:LINE; QEMU's
# pl061_set_output events, with the host's time, are the line as the hardware sees it.
#
#   gpio_arm64_test.sh PATH/TO/lumitakt_VERSION_arm64.deb
#
# Two guests side by side: one flashes the line while keys are typed, ends with Esc I, and
# again by SIGTERM while lit; the other times every write at open and then is refused the
# line held by another program, a line and a chip that do not exist. Skips (77) only where
# QEMU cannot run.
set -euo pipefail
deb=$(realpath "${1:?usage: gpio_arm64_test.sh LUMITAKT_ARM64_DEB}")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/vm_lib.sh"
started=$SECONDS

# Line 3 of the virt board's PL061 is its power button (an input QEMU drives); 5 is free.
line=5
VM_WORK=$(mktemp -d)
[[ -n ${LUMITAKT_VM_KEEP:-} ]] && echo "guests in $VM_WORK"
trap 'vm_stop_all; [[ -n ${LUMITAKT_VM_KEEP:-} ]] || rm -rf "$VM_WORK"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

vm_arch arm64
vm_require_qemu || exit 77
vm_fetch_kernel
vm_fetch_package busybox-static
VM_BUSYBOX=$VM_PACKAGE_DIR/bin/busybox
vm_fetch_package gpiod
gpiod=$VM_PACKAGE_DIR

base=$VM_WORK/base
vm_initramfs_begin "$base"
for tool in gpioinfo gpioset; do vm_add_program "$base" "$gpiod/usr/bin/$tool"; done
# The guest unpacks the package itself; its programs' libraries come from this machine's
# arm64 multiarch packages, the versions the package's dependencies name.
dpkg-deb -x "$deb" "$VM_WORK/package"
for program in lumitakt lumitakt-headless; do
  vm_add_libraries "$base" "$VM_WORK/package/usr/bin/$program"
done
cp "$deb" "$base/root/lumitakt.deb"
echo "$line" >"$base/root/line"
cp "$here/guests/gpio_arm64_common.sh" "$base/lib/vm/"
vm_initramfs_pack "$base" "$VM_WORK/flash.cpio" "$here/guests/gpio_arm64_flash.sh"
vm_initramfs_pack "$base" "$VM_WORK/refusals.cpio" "$here/guests/gpio_arm64_refusals.sh"

VM_TRACE="pl061_set_output pl061_write"
VM_TRACE_EVERY=pl061_write
vm_boot refusals "$VM_WORK/refusals.cpio"
VM_TRACE_EVERY=""
VM_TRACE=pl061_set_output
vm_boot flash "$VM_WORK/flash.cpio"
echo "guests booting: $((SECONDS - started)) s"

now() { date +%s.%N; }
# Waits until the line has risen after host time $2, for up to $3 seconds.
wait_for_rise() {
  local deadline=$((SECONDS + $3))
  until vm_pl061_output_changes "$1" "$line" | awk -v after="$2" '$1 > after && $2 == 1 { found = 1 } END { exit !found }'; do
    ((SECONDS < deadline)) || return 1
    vm_running "$1" || return 1
    sleep 0.2
  done
}
repeat() { local i; for ((i = 0; i < $1; i++)); do printf '%s' "$2"; done; }
right=$'\e[C'

# The flashing guest: 50 Hz and 10 % from the start, then "2" (20 Hz) and five Rights (35 %).
if vm_wait_console flash '@vm phase flash' 60 && wait_for_rise flash 0 180; then
  first=$(now)
  echo "first flash: $((SECONDS - started)) s"
  sleep 3
  default_end=$(now)
  vm_type flash 2 "$(repeat 5 "$right")"
  sleep 1
  changed_start=$(now)
  sleep 3
  changed_end=$(now)
  vm_type flash $'\e'
  sleep 1
  vm_type flash i
else
  fail "the flashing guest never lit the line: $(vm_console_text flash | grep -a '^@vm' | tr '\r\n' '  ')"
fi
if vm_wait_console flash '@vm phase sigterm' 60; then
  sigterm_phase=$(now)
  # 100 %: eighteen Rights, a few at a time (the program keeps 16 keys waiting, as a PC does).
  if wait_for_rise flash "$sigterm_phase" 180; then
    for _ in 1 2 3; do
      vm_type flash "$(repeat 6 "$right")"
      sleep 0.3
    done
    sleep 0.5
    full_duty=$(now)
  fi
fi
vm_wait_done flash 240 || fail "the flashing guest did not finish"
vm_wait_done refusals 240 || fail "the refusals guest did not finish"
echo "guests done: $((SECONDS - started)) s"

result() { vm_result "$1" "$2" 2>/dev/null || echo "(none)"; }
expect() { # guest key wanted what
  local got
  got=$(result "$1" "$2")
  if [[ $got == "$3" ]]; then ok "$4: $got"; else fail "$4: $got, not $3"; fi
}
expect_message() { # guest key pattern what
  local got
  got=$(vm_results "$1" "$2" | tr '\n' ' ')
  if grep -qE -- "$3" <<<"$got"; then ok "$4: $got"; else fail "$4: \"$got\" does not match $3"; fi
}
expect_released() { # guest run
  local got
  got=$(result "$1" "$2-line")
  if [[ $got == *unused* ]]; then ok "$2: the line is released: $got"; else fail "$2: the line is held: $got"; fi
  expect "$1" "$2-second-request" 0 "$2: a second program requests the line"
}
# Pulses of the line between two host times: periods, median period and duty, as vm_pulses.
pulses() { vm_pl061_output_changes flash "$line" | vm_pulses "$1" "$2"; }
# Within a tolerance: value wanted relative-tolerance.
near() { awk -v v="$1" -v w="$2" -v t="$3" 'BEGIN { exit !(v >= w * (1 - t) && v <= w * (1 + t)) }'; }
check_pulses() { # from to period_ms duty_percent what
  local figures periods period duty
  figures=$(pulses "$1" "$2")
  read -r _ periods _ period _ duty _ <<<"$figures"
  # TCG runs the guest at the pace of this machine's load: the periods hold to a few percent
  # (the calibration's own pace), the duty to a percent of the period.
  if ((periods >= 10)) && near "$period" "$3" 0.05 && near "$duty" "$4" 0.1; then
    ok "$5: $figures"
  else
    fail "$5: $figures, not about $3 ms and $4 %"
  fi
}

for path in /usr/bin/lumitakt /usr/bin/lumitakt-headless /usr/share/man/man1/lumitakt.1.gz; do
  vm_results flash unpacked | grep -qxF "$path" || fail "the guest's unpacked package has no $path"
done
ok "unpacked in the guest: $(vm_results flash unpacked | tr '\n' ' ')"
expect flash headless-status 0 "the package's lumitakt-headless in the guest"

echo "--- flashing, keys, Esc I"
if [[ -n ${first:-} ]]; then
  check_pulses "$first" "$default_end" 20 10 "50,0 Hz, 10 %"
  check_pulses "$changed_start" "$changed_end" 50 35 "after 2 and five Rights: 20,0 Hz, 35 %"
fi
expect flash flash-status 0 "Esc I: status"
expect_released flash flash

echo "--- SIGTERM while lit"
expect flash sigterm-status 143 "SIGTERM: status"
# At 100 % each period still ends in one dark write, so the signal most likely comes while
# lit: the periods up to it at full duty, the line 0 after it.
if [[ -n ${full_duty:-} ]]; then
  figures=$(pulses "$full_duty" "$(now)")
  read -r _ periods _ period _ duty _ last <<<"$figures"
  cut=$(vm_pl061_output_changes flash "$line" | tail -2 |
    awk 'NR == 1 { rise = $1 } NR == 2 { printf "%.1f", ($1 - rise) * 1000 }')
  if ((periods >= 10)) && near "$duty" 99 0.02 && [[ $last == 0 ]]; then
    ok "SIGTERM at 100 %: $figures; the last flash $cut ms, then 0"
  else
    fail "SIGTERM at 100 %: $figures, not 100 % up to the signal and 0 after it"
  fi
else
  fail "SIGTERM: the second run never lit the line"
fi
expect_released flash sigterm
last=$(vm_pl061_output_changes flash "$line" | tail -1 | awk '{ print $2 }')
[[ $last == 0 ]] && ok "the line ends at 0" || fail "the line ends at $last"

echo "--- the pace at open"
expect refusals pace-status 143 "SIGTERM during the calibration: status"
expect_released refusals pace
mask=$(printf '0x%x' $((4 << line)))  # the PL061 data register's address for one line
pace_figures=$(awk -v mask="$mask" -v dir_bit=$((1 << line)) '
  /:pl061_write / && $(NF - 2) == "0x400" && !opened { opened = 1; next }
  opened && /:pl061_write / && $(NF - 2) == mask { split($1, at, "[@:]"); print at[2] }
  ' "$(vm_trace refusals)" | awk 'NR > 1 { print (NR <= 2001 ? "open" : "calibration"), ($1 - previous) * 1e6 } { previous = $1 }' |
  sort -k1,1 -k2,2n | awk '
    { n[$1]++; value[$1, n[$1]] = $2; sum[$1] += $2 }
    END {
      for (kind in n) {
        printf "%s: %d writes, median %.1f us, 99th percentile %.1f us, mean %.1f us; ", kind,
          n[kind], value[kind, int((n[kind] + 1) / 2)], value[kind, int(n[kind] * 0.99) + 1],
          sum[kind] / n[kind]
      }
    }')
# The calibration's writes are paced: their mean spacing is the pace the program measured.
echo "pace (the device's record of the writes timed at open, then the calibration's): $pace_figures"
[[ $pace_figures == *"open: 2000 writes"* ]] || fail "the trace holds no 2000 writes timed at open"

echo "--- refusals"
expect refusals held-status 1 "held by another program: status"
expect_message refusals held-message '"gpioset"' "held by another program: names the holder"
expect refusals no-line-status 1 "no such line: status"
expect_message refusals no-line-message 'gpiochip0 has no line 8 \(it has 8\)' "no such line"
expect refusals no-chip-status 1 "no such chip: status"
expect_message refusals no-chip-message 'no GPIO chip gpiochip7' "no such chip"

echo "arm64 GPIO guests: $((SECONDS - started)) s, $failures failed"
((failures == 0))
