#!/bin/busybox sh
# shellcheck shell=dash
# /init of a test guest: mounts the kernel's file systems, installs busybox's commands, runs
# the guest script (/lib/vm/guest.sh) with the helpers of guest_lib.sh, reports how it ended
# ("@vm guest-status N", then "@vm done") and powers the machine off.
/bin/busybox --install -s /bin
export PATH=/usr/bin:/bin:/sbin HOME=/root
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /tmp
dmesg -n 1
chmod 755 /  # the initramfs's root, which users other than root must be able to reach
. /lib/vm/settings
. /lib/vm/guest_lib.sh
[ -n "$VM_CONTROL_DEVICE" ] && vm_control_loop &
(cd /root && . /lib/vm/guest.sh) <"/dev/$VM_CONSOLE" >"/dev/$VM_CONSOLE" 2>&1
echo "@vm guest-status $?" >"/dev/$VM_CONSOLE"
echo "@vm done" >"/dev/$VM_CONSOLE"
sync
poweroff -f
