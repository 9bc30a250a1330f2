# shellcheck shell=sh
# Helpers for guest scripts, inside the guest (busybox sh). Lines starting "@vm " on the
# console are what the host's vm_result reads.

# vm_report KEY VALUE...: a result for the host.
vm_report() {
  key=$1
  shift
  echo "@vm $key $*"
}

# Reports a file's lines as "@vm KEY LINE", one per line (a program's standard error).
vm_report_lines() {
  while IFS= read -r line; do echo "@vm $1 $line"; done <"$2"
}

# Runs the commands the host sends on the control line, one line each, in the background of
# this guest (they cannot take the console); their output goes back on that line.
vm_control_loop() {
  stty -F "/dev/$VM_CONTROL_DEVICE" raw -echo
  while IFS= read -r command; do
    (eval "$command") </dev/null >"/dev/$VM_CONTROL_DEVICE" 2>&1 &
  done <"/dev/$VM_CONTROL_DEVICE"
}

# Waits until a file exists, for up to $2 seconds (the host's command on the control line
# that creates it, say).
vm_wait_file() {
  n=0
  while [ ! -e "$1" ]; do
    n=$((n + 1))
    [ $n -gt $(($2 * 10)) ] && return 1
    sleep 0.1
  done
}

# vm_run LABEL COMMAND...: runs a command on the console, its standard error kept apart, and
# reports "LABEL.status N" and each line it wrote to standard error as "LABEL.stderr LINE".
vm_run() {
  label=$1
  shift
  "$@" 2>"/tmp/$label.stderr"
  status=$?
  vm_report "$label.status" "$status"
  vm_report_lines "$label.stderr" "/tmp/$label.stderr"
}

# The console's size as a terminal program sees it (a serial line has none of its own).
vm_console_size() {
  stty cols "$1" rows "$2"
}
