# The parallel port at 0x378 with no parport driver loaded, as root: written directly.
vm_console_size 80 30
[ -e /proc/sys/dev/parport ] && vm_report driver loaded
vm_run direct lumitakt
