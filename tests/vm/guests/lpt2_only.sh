# A single parallel port, at 0x278: the one used, and named.
modprobe parport_pc
modprobe ppdev
vm_console_size 80 30
vm_run lpt2 lumitakt
