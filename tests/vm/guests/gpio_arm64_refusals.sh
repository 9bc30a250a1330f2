# shellcheck shell=sh
# lumitakt on a PL061 line: the writes timed at open (the host reads each from the trace),
# ended by SIGTERM during the calibration; then the refusals: the line held by another
# program, no such line, no such chip.
. /lib/vm/gpio_arm64_common.sh
lumitakt <"/dev/$VM_CONSOLE" >"/dev/$VM_CONSOLE" 2>/tmp/pace.stderr &
pid=$!
sleep 2
kill -TERM $pid
wait $pid
vm_report pace.status $?
vm_report_lines pace.stderr /tmp/pace.stderr
check_released pace

gpioset --mode=signal gpiochip0 "$LINE=0" &
holder=$!
n=0
until gpioinfo gpiochip0 | grep -q "line *$LINE:.*\"gpioset\"" || [ $n -gt 100 ]; do
  n=$((n + 1))
  sleep 0.1
done
vm_run held lumitakt
kill $holder
wait $holder

(export LUMITAKT_PORT=gpiochip0:8 && vm_run no-line lumitakt)
(export LUMITAKT_PORT=gpiochip7:0 && vm_run no-chip lumitakt)

# The timing check on the line: it says it flashes it, and that this is a virtual machine.
vm_run check sh -c 'lumitakt --check-timing 3 >/tmp/check.out'
vm_report_lines check.out /tmp/check.out
