# shellcheck shell=sh
# lumitakt on the guest's first virtual console, full screen through the DRM display device
# when the libraries are there, as the user "strobe" (groups video and input, not root), as a
# user at a bare console would start it. Its standard error goes to a file, reported when it
# ends; "@vm text-screen" says when it has said it shows the text screen instead.
# With lumitakt.late_display=SECONDS on the kernel's command line the display's driver is
# loaded that long after lumitakt starts, as udev may load it after a login at boot.
# With lumitakt.outside_input the user is in the video group only.
late=$(sed -n 's/.*lumitakt\.late_display=\([0-9]*\).*/\1/p' /proc/cmdline)
if grep -q 'lumitakt\.outside_input' /proc/cmdline; then
  sed -i 's/^input:x:105:strobe$/input:x:105:/' /etc/group
fi
modprobe evdev
# What udev would do on a Debian system: the display for the video group, input for input.
chgrp input /dev/input/event* && chmod 660 /dev/input/event*
# The DRM driver of whichever display device the guest has: each binds only to its own.
display() {
  modprobe bochs
  modprobe virtio_pci
  modprobe virtio-gpu
  chgrp video /dev/dri/card0 && chmod 660 /dev/dri/card0
}
[ -n "$late" ] || display
# The image's files belong to whoever packed it (a user's own uid when the tests run as a
# user); the user's home is theirs here, where the guest is root.
chown strobe:strobe /home/strobe
# In a sanitizer build, the libraries SDL loads (Mesa's among them) leave allocations behind
# that LeakSanitizer would turn into the exit status; the unit tests check our own code.
setsid -c su strobe -s /bin/sh -c \
  'ASAN_OPTIONS=detect_leaks=0 /usr/bin/lumitakt 2>/tmp/stderr; echo $? >/tmp/status' \
  </dev/tty1 >/dev/tty1 2>&1 &
if [ -n "$late" ]; then
  sleep "$late"
  display
fi
until [ -e /tmp/status ]; do
  if [ -z "$said" ] && grep -q "showing the text screen" /tmp/stderr 2>/dev/null; then
    said=yes
    vm_report text-screen
  fi
  sleep 0.1
done
vm_report status "$(cat /tmp/status)"
vm_report_lines stderr /tmp/stderr
