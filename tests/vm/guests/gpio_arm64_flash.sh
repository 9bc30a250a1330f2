# shellcheck shell=sh
# lumitakt on a PL061 line: flashing while the host types keys, ended by Esc I; then again,
# ended by SIGTERM while lit (the host sets 100 % at its first flash).
. /lib/vm/gpio_arm64_common.sh
vm_report phase flash
vm_run esc lumitakt
check_released esc

vm_report phase term
lumitakt <"/dev/$VM_CONSOLE" >"/dev/$VM_CONSOLE" 2>/tmp/term.stderr &
pid=$!
wait_until_lit 120 || vm_report term.never-lit
sleep 5
kill -TERM $pid
wait $pid
vm_report term.status $?
vm_report_lines term.stderr /tmp/term.stderr
check_released term
vm_run headless lumitakt-headless --keys "Esc I"
