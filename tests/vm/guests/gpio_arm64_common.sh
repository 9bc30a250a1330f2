# shellcheck shell=sh
# Sourced by the arm64 GPIO guests: the package unpacked as dpkg would, the line the host
# chose (LINE), and the checks after each run.
dpkg-deb -x /root/lumitakt.deb / || vm_report unpack.status $?
for path in /usr/bin/lumitakt /usr/bin/lumitakt-headless /usr/share/man/man1/lumitakt.1.gz \
  /usr/share/applications/lumitakt.desktop /usr/share/doc/lumitakt/copyright; do
  [ -e "$path" ] && vm_report unpacked "$path"
done
LINE=$(cat /root/line)
export LUMITAKT_PORT="gpiochip0:$LINE"
# The kernel's own view of the chip's lines: who holds each, and its level.
mount -t debugfs debugfs /sys/kernel/debug
vm_console_size 80 30

# After a run: the line as gpioinfo shows it, and whether a second program can request it.
check_released() {
  vm_report "$1.line" "$(gpioinfo gpiochip0 | grep "line *$LINE:" | tr -s ' \t' ' ')"
  gpioset gpiochip0 "$LINE=0"
  vm_report "$1.second-request" $?
}

# Waits, for up to $1 seconds, until the kernel shows the line lit by lumitakt. Once a second:
# what the check costs the guest's one CPU during a calibration lengthens it, and so shortens
# every period after it.
wait_until_lit() {
  n=0
  until grep -q "lumitakt.*out hi" /sys/kernel/debug/gpio; do
    n=$((n + 1))
    [ $n -gt "$1" ] && return 1
    sleep 1
  done
}
