# The guest side of bench/guest_rows.sh: the strobes one after the other on the port at 0x378
# (parport_pc, ppdev), each announced by "@vm begin LABEL" so that the host can find its writes
# in the trace. With bench_busy_loops=N on the kernel's command line, N busy loops share the
# CPU with them from the start.
modprobe parport_pc
modprobe ppdev
vm_console_size 80 30
loops=$(sed -n 's/.*bench_busy_loops=\([0-9]*\).*/\1/p' /proc/cmdline)
n=0
while [ "$n" -lt "${loops:-0}" ]; do
  (while :; do :; done) &
  n=$((n + 1))
done
vm_report cpus "$(nproc)"
vm_report busy_loops "${loops:-0}"
vm_report begin after
vm_run after lumitakt
vm_report begin before
vm_run before lumitakt-before
for rate in 50-10 500-10 499.9-10 500-100; do
  vm_report begin "reference-$rate"
  vm_run "reference-$rate" lumitakt-guest-strobe /dev/parport0 "${rate%-*}" "${rate#*-}" 12
done
# A user in the lp group, as udev leaves the port on Debian: no real-time limit, so the
# ordinary class.
chgrp lp /dev/parport0
chmod 660 /dev/parport0
echo 'user:x:1000:1000::/tmp:/bin/sh' >>/etc/passwd
echo 'user:x:1000:' >>/etc/group
sed -i 's/^lp:x:7:$/lp:x:7:user/' /etc/group
vm_report begin after-user
vm_run after-user su user -c 'exec lumitakt'
