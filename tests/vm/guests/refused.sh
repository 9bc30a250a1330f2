# The port held by another program (a first lumitakt, on the second virtual terminal), then
# opened by a user outside the lp group: each refused before anything is shown.
modprobe parport_pc
modprobe ppdev
vm_console_size 80 30
lumitakt </dev/tty2 >/dev/tty2 2>/tmp/holder.stderr &
holder=$!
# ppdev names the device that holds the port once the holder has claimed it.
n=0
while grep -qx none /proc/sys/dev/parport/parport0/devices/active && [ $n -lt 300 ]; do
  n=$((n + 1))
  sleep 0.1
done
vm_report holder "$(cat /proc/sys/dev/parport/parport0/devices/active)"
vm_run claimed lumitakt
kill -TERM $holder
wait $holder
vm_report holder.status $?
# As udev leaves it on Debian: the lp group may use the port, no one else.
chgrp lp /dev/parport0
chmod 660 /dev/parport0
echo 'user:x:1000:1000::/tmp:/bin/sh' >>/etc/passwd
echo 'user:x:1000:' >>/etc/group
vm_run outsider su user -c 'exec lumitakt'
