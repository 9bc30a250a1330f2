# An interactive shell with job control on the console (its controlling terminal): the host
# types the commands, stops the program with SIGTSTP on the control line and brings it back
# with fg.
modprobe parport_pc
modprobe ppdev
vm_console_size 80 30
PS1='vm$ ' setsid -c sh -i
