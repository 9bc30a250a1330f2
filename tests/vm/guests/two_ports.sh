# Ports at 0x378 and 0x278: 0x378 by itself, then each as LUMITAKT_PORT names it.
modprobe parport_pc
modprobe ppdev
vm_console_size 80 30
for port in /proc/sys/dev/parport/parport*; do
  vm_report "base.${port##*/}" "$(cut -f1 "$port/base-addr")"
done
vm_run auto lumitakt
vm_run parport1 env LUMITAKT_PORT=/dev/parport1 lumitakt
vm_run parport0 env LUMITAKT_PORT=/dev/parport0 lumitakt
