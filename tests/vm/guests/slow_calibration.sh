# One CPU shared with four busy loops: the calibration takes several times as long (more
# than 10 s under TCG).
modprobe parport_pc
modprobe ppdev
vm_console_size 80 30
for _ in 1 2 3 4; do
  (while :; do :; done) &
done
vm_report cpus "$(nproc)"
vm_run slow lumitakt
