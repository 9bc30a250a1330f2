# The parallel port at 0x378 through parport_pc and ppdev: ended once by Esc I, once by
# SIGTERM (the host sends it on the control line).
modprobe parport_pc
modprobe ppdev
vm_console_size 80 30
vm_run esc lumitakt
vm_run term lumitakt
