# shellcheck shell=sh
# lumitakt on a PL061 line: flashing while the host types keys, then Esc I; again, ended by
# SIGTERM while lit.
. /lib/vm/gpio_arm64_common.sh
vm_report phase flash
lumitakt 2>/tmp/flash.err
vm_report flash-status $?
vm_report_lines flash-message /tmp/flash.err
check_released flash

vm_report phase sigterm
lumitakt <"/dev/$VM_CONSOLE" >"/dev/$VM_CONSOLE" 2>/tmp/sigterm.err &
pid=$!
# The host turns the duty to 100 % at the first flash: the signal comes while the line is lit.
wait_until_lit 120 || vm_report sigterm-never-lit
sleep 5
kill -TERM $pid
wait $pid
vm_report sigterm-status $?
check_released sigterm
vm_report headless-status "$(lumitakt-headless --keys "Esc I" >/dev/null 2>&1; echo $?)"
