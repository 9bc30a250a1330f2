# shellcheck shell=sh
# lumitakt on a PL061 line: the pace timed at open (the host reads every write from the
# trace), ended by SIGTERM during the calibration; then the refusals: the line held by
# another program, no such line, no such chip.
. /lib/vm/gpio_arm64_common.sh
vm_report phase pace
lumitakt <"/dev/$VM_CONSOLE" >"/dev/$VM_CONSOLE" 2>/tmp/pace.err &
pid=$!
sleep 2
kill -TERM $pid
wait $pid
vm_report pace-status $?
vm_report_lines pace-message /tmp/pace.err
check_released pace

vm_report phase refusals
gpioset --mode=signal gpiochip0 "$LINE=0" &
holder=$!
n=0
until gpioinfo gpiochip0 | grep -q "line *$LINE:.*\"gpioset\""; do
  n=$((n + 1))
  [ $n -gt 100 ] && break
  sleep 0.1
done
lumitakt </dev/null >/dev/null 2>/tmp/held.err
vm_report held-status $?
vm_report_lines held-message /tmp/held.err
kill $holder
wait $holder

LUMITAKT_PORT=gpiochip0:8 lumitakt </dev/null >/dev/null 2>/tmp/no-line.err
vm_report no-line-status $?
vm_report_lines no-line-message /tmp/no-line.err
LUMITAKT_PORT=gpiochip7:0 lumitakt </dev/null >/dev/null 2>/tmp/no-chip.err
vm_report no-chip-status $?
vm_report_lines no-chip-message /tmp/no-chip.err
