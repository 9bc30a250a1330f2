# shellcheck shell=bash
# The strobe user's login on tty1 in the RealtimeKit guest (sourced by ~/.bash_profile): runs
# lumitakt as the user would, reports on the serial console (through the journal, which the
# guest forwards there) the class of its pulse thread while it strobes, its standard error and
# its status.
report() { logger -t vm -- "@vm $*"; }

# The program's main thread runs the pulse trains: its class, once it is in real time, or
# the last seen when the program ends first.
watch_pulse_thread() {
  local comm process seen=""
  for _ in $(seq 1500); do
    for comm in /proc/[0-9]*/comm; do
      [[ $(cat "$comm" 2>/dev/null) == lumitakt ]] || continue
      process=${comm%/comm}
      seen=$(chrt -p "${process#/proc/}" 2>/dev/null | sed 's/.*: //' | tr '\n' ' ')
      if [[ $seen == SCHED_RR* || $seen == SCHED_FIFO* ]]; then
        report "pulse-thread $seen"
        return
      fi
    done
    sleep 0.2
  done
  report "pulse-thread never in real time: ${seen:-no lumitakt}"
}

if [[ $(tty) == /dev/tty1 ]]; then
  watch_pulse_thread &
  watcher=$!
  report "session $(id)"
  lumitakt 2>/tmp/lumitakt.stderr
  status=$?
  kill "$watcher" 2>/dev/null
  while IFS= read -r line; do report "stderr $line"; done </tmp/lumitakt.stderr
  report "status $status"
fi
