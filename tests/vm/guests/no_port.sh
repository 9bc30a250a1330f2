# No parallel port at all: the output is emulated, and the program says so.
modprobe parport_pc 2>/dev/null
modprobe ppdev
vm_console_size 80 30
vm_run none lumitakt
