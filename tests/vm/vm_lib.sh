# shellcheck shell=bash
# Virtual machines for tests that need a real kernel driver: Debian's own kernel, booted by
# QEMU under TCG with an initramfs of busybox, the programs under test and their libraries,
# and the device's own record of what the guest did (QEMU's trace events, with the host's
# time). Sourced by bash test scripts (set -euo pipefail).
#
# How a test uses it:
#   source tests/vm/vm_lib.sh
#   vm_arch amd64                       # or arm64: kernel package, QEMU binary, console
#   vm_require_qemu || exit 77          # the only reason to skip: no QEMU that can run here
#   vm_fetch_kernel                     # Debian's linux-image-$arch, cached, never installed
#   vm_initramfs_begin "$work/base"     # busybox, /init, the guest helpers (guest_lib.sh)
#   vm_add_program "$work/base" build/lumitakt           # + libraries (ldd), CP852 gconv
#   vm_add_modules "$work/base" parport_pc ppdev         # + their dependencies
#   vm_initramfs_pack "$work/base" "$work/base.cpio"
#   vm_initramfs_for "$work/base.cpio" tests/vm/guests/case.sh "$work/case.cpio"
#   vm_boot case "$work/case.cpio" -device isa-parallel,chardev=p0,iobase=0x378 -chardev null,id=p0
#   vm_wait_console case 'regex' 60     # what the guest's serial console printed (console.log)
#   vm_screen_start case; vm_wait_screen case 'Text' 60  # the console as a terminal shows it
#   vm_type case $'\e' i                # keys typed on that console
#   vm_wait_done case 120               # the guest script ended and the VM powered off
#   vm_result case status               # "@vm status N" lines the guest script reported
#   vm_trace case                       # the trace log (events named in vm_boot's VM_TRACE)
#   vm_parallel_data_changes case | vm_pulses FROM TO   # D0's rate, median period and duty
#
# The trace keeps a line only where it differs from the one before of its event (a flash
# train rewrites one value thousands of times), so it holds each change with its host time.
# VM_CPUS, VM_MEMORY (MiB) and VM_APPEND (kernel command line) tune a guest before vm_boot.
# Each guest lives in $VM_WORK/NAME/: console.log (everything the guest's console printed;
# vm_type types on it), trace.log, qemu.log, pid,
# control.in/control.log (a second serial line, see vm_control), monitor.in/monitor.log
# (QEMU's human monitor, see vm_monitor).
#
# Adding a guest of another kind:
# - Another architecture: add a case to vm_arch setting VM_DEB_ARCH (Debian's name),
#   VM_QEMU, VM_MACHINE (machine, CPU and firmware options), VM_CONSOLE (the guest's serial
#   console device), VM_CONTROL_DEVICE (a second serial line the guest sees, or "" for none),
#   VM_KERNEL_IMAGE (a glob under boot/) and VM_LDD (how to list a binary's libraries: for a
#   foreign binary, the target's ld.so run under qemu-user with --list; VM_GCONV then names
#   the directory holding the target's gconv modules). A foreign guest takes its busybox from
#   Debian's busybox-static for its architecture: vm_fetch_package busybox-static;
#   VM_BUSYBOX=$VM_PACKAGE_DIR/bin/busybox. Other programs of the guest's architecture come
#   the same way (vm_fetch_package gpiod), and a package under test is unpacked by the guest
#   itself, its libraries added with vm_add_libraries.
# - Another device: pass its QEMU options to vm_boot; name the trace events to record in
#   VM_TRACE (a space-separated list of event patterns) before vm_boot; VM_TRACE_EVERY names
#   the events whose repeated lines are kept too.
# - A display: guests boot with -nodefaults (no VGA), so pass the display device to vm_boot.
#   VM_DISPLAY (default "none") is passed to -display; give the device to vm_boot
#   (-device bochs-display) and read the screen with vm_screendump; vm_monitor sends keys
#   ("sendkey f5"). Libraries loaded with dlopen go in with vm_add_loaded_libraries.
# - Guest-side behaviour goes in a guest script (sourced by /init after guest_lib.sh): it runs
#   as root with the console as its input and output but not as its controlling terminal
#   (setsid -c gives one, for job control), reports "@vm KEY VALUE" lines with vm_report or
#   vm_run, and the guest powers off when it returns.

VM_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
VM_CACHE=${LUMITAKT_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumitakt-vm}
VM_WORK=${VM_WORK:-}
VM_TRACE=${VM_TRACE:-parallel_ioport_write}
VM_DISPLAY=${VM_DISPLAY:-none}
VM_MEMORY=${VM_MEMORY:-256}
VM_CPUS=${VM_CPUS:-1}
VM_APPEND=${VM_APPEND:-}
VM_TRACE_EVERY=${VM_TRACE_EVERY:-}

vm_die() {
  echo "vm: $*" >&2
  exit 1
}

# A test's own directory, VM_TEST_WORK, with its guests in VM_WORK below it: when the test
# exits, every guest still running is stopped and the directory removed (kept, and named, with
# LUMITAKT_VM_KEEP=1).
vm_test_begin() {
  VM_TEST_WORK=$(mktemp -d)
  VM_WORK=$VM_TEST_WORK/guests
  mkdir -p "$VM_WORK"
  trap vm_test_end EXIT
}
vm_test_end() {
  vm_stop_all
  if [[ ${LUMITAKT_VM_KEEP:-} == 1 ]]; then
    echo "logs kept in $VM_TEST_WORK"
  else
    rm -rf "$VM_TEST_WORK"
  fi
}

# The guest architecture: amd64 (QEMU's pc machine) or arm64 (its virt board).
vm_arch() {
  VM_ARCH=$1
  case "$VM_ARCH" in
    amd64)
      VM_DEB_ARCH=amd64
      VM_QEMU=qemu-system-x86_64
      VM_MACHINE=(-M pc)
      VM_CONSOLE=ttyS0
      VM_CONTROL_DEVICE=ttyS1
      VM_KERNEL_IMAGE='vmlinuz-*'
      VM_LDD=(ldd)
      ;;
    arm64)
      VM_DEB_ARCH=arm64
      VM_QEMU=qemu-system-aarch64
      VM_MACHINE=(-M virt -cpu cortex-a57)
      VM_CONSOLE=ttyAMA0
      VM_CONTROL_DEVICE=""
      VM_KERNEL_IMAGE='vmlinuz-*'
      VM_LDD=(qemu-aarch64 -L /usr/aarch64-linux-gnu /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1
        --list)
      ;;
    *) vm_die "unknown guest architecture $VM_ARCH" ;;
  esac
  [[ -n $VM_WORK ]] || VM_WORK=$(mktemp -d)
}

# Whether this machine can run a guest at all: QEMU installed and able to start under TCG.
# Says why not on standard output.
vm_require_qemu() {
  if ! command -v "$VM_QEMU" >/dev/null; then
    echo "skipped: $VM_QEMU is not installed"
    return 1
  fi
  local output
  # Started paused and told to quit at once: the accelerator and the machine are set up.
  if ! output=$(echo quit | timeout 20 "$VM_QEMU" -accel tcg "${VM_MACHINE[@]}" -S -display none \
    -nodefaults -no-user-config -monitor stdio -serial none 2>&1); then
    echo "skipped: $VM_QEMU cannot run here: $(echo "$output" | tail -1)"
    return 1
  fi
}

# Downloads a Debian package for the guest architecture into the cache (once: it survives
# rebuilds and fresh clones) and unpacks it there, never installing it on this machine; a
# command given after the name runs in the unpacked tree once, before it counts as complete.
# Sets VM_PACKAGE_DIR, the unpacked tree.
vm_fetch_package() {
  local package=$1 apt_arch=""
  shift
  [[ $VM_DEB_ARCH == "$(dpkg --print-architecture)" ]] || apt_arch=":$VM_DEB_ARCH"
  mkdir -p "$VM_CACHE/$VM_DEB_ARCH"
  VM_PACKAGE_DIR="$VM_CACHE/$VM_DEB_ARCH/$package"
  (
    # Guests of several tests may fetch at once: one download, the others wait for it.
    flock 9
    if [[ ! -e $VM_PACKAGE_DIR/.complete ]]; then
      cd "$VM_CACHE/$VM_DEB_ARCH" || exit 1
      rm -rf "$VM_PACKAGE_DIR" ./*.deb
      if ! apt-get download "$package$apt_arch" >download.log 2>&1; then
        # A stale package list names a version the archive no longer has.
        [[ $(id -u) -eq 0 ]] && apt-get update -qq >/dev/null 2>&1
        apt-get download "$package$apt_arch" >download.log 2>&1 ||
          vm_die "cannot download $package$apt_arch: $(tail -3 download.log)"
      fi
      dpkg-deb -x ./"$package"_*.deb "$VM_PACKAGE_DIR"
      rm -f ./*.deb
      if (($# > 0)); then (cd "$VM_PACKAGE_DIR" && "$@") || exit 1; fi
      touch "$VM_PACKAGE_DIR/.complete"
    fi
  ) 9>"$VM_CACHE/$VM_DEB_ARCH/.lock"
}

# The package leaves modules.dep to the installing system's depmod: made for the unpacked tree
# alone (busybox's depmod where kmod is not installed).
vm_depmod_here() {
  local version
  version=$(basename "$(echo lib/modules/*)")
  if command -v depmod >/dev/null; then
    depmod -b "$PWD" "$version"
  else
    busybox depmod -b "$PWD" "$version"
  fi
}

# Debian's kernel for the guest architecture, fetched with vm_fetch_package. Sets VM_KERNEL
# (the image), VM_MODULES (its lib/modules/VERSION) and VM_KERNEL_PACKAGE.
vm_fetch_kernel() {
  local meta="linux-image-$VM_DEB_ARCH" apt_arch=""
  [[ $VM_DEB_ARCH == "$(dpkg --print-architecture)" ]] || apt_arch=":$VM_DEB_ARCH"
  # The metapackage names the versioned image package it stands for.
  VM_KERNEL_PACKAGE=$(apt-cache depends "$meta$apt_arch" 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^:]*\).*/\1/p' | head -1)
  if [[ -z $VM_KERNEL_PACKAGE && $(id -u) -eq 0 ]]; then
    apt-get update -qq >/dev/null
    VM_KERNEL_PACKAGE=$(apt-cache depends "$meta$apt_arch" 2>/dev/null |
      sed -n 's/^ *Depends: \(linux-image-[0-9][^:]*\).*/\1/p' | head -1)
  fi
  [[ -n $VM_KERNEL_PACKAGE ]] || vm_die "apt knows no $meta$apt_arch (apt-get update?)"
  vm_fetch_package "$VM_KERNEL_PACKAGE" vm_depmod_here
  local unpacked=$VM_PACKAGE_DIR
  # shellcheck disable=SC2206 # the glob is meant
  local images=("$unpacked"/boot/$VM_KERNEL_IMAGE)
  VM_KERNEL=${images[0]}
  [[ -f $VM_KERNEL ]] || vm_die "no kernel image in $unpacked/boot"
  local modules=("$unpacked"/lib/modules/*)
  VM_MODULES=${modules[0]}
  [[ -d $VM_MODULES ]] || vm_die "no modules in $unpacked/lib/modules"
}

# A new initramfs tree: busybox, the /init that runs the guest script, and guest_lib.sh.
vm_initramfs_begin() {
  local root=$1 busybox=${VM_BUSYBOX:-/bin/busybox}
  [[ -x $busybox ]] || vm_die "no static busybox at $busybox (busybox-static)"
  rm -rf "$root"
  mkdir -p "$root"
  chmod 755 "$root"  # the guest's /, which users other than root must be able to reach
  # Merged /usr, as on Debian 12: a library is found at both of the paths ldd may name.
  mkdir -p "$root"/{bin,sbin,etc,proc,sys,dev,tmp,run,root,usr/bin,usr/lib/vm,usr/lib64}
  ln -s usr/lib "$root/lib"
  ln -s usr/lib64 "$root/lib64"
  cp "$busybox" "$root/bin/busybox"
  cp "$VM_LIB_DIR/guest_init.sh" "$root/init"
  cp "$VM_LIB_DIR/guest_lib.sh" "$root/lib/vm/guest_lib.sh"
  chmod 755 "$root/init"
  printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
  printf 'root:x:0:\nlp:x:7:\n' >"$root/etc/group"
  printf 'VM_CONSOLE=%s\nVM_CONTROL_DEVICE=%s\n' "$VM_CONSOLE" "$VM_CONTROL_DEVICE" \
    >"$root/lib/vm/settings"
}

# Copies a file into the tree at its real path, and links the name it was given there to it
# (/lib64/ld-linux-x86-64.so.2, libc.so.6 and the like are links to the real files).
vm_copy_path() {
  local root=$1 file named
  file=$(realpath "$2")
  named=$(realpath "$(dirname "$2")")/$(basename "$2")
  mkdir -p "$root$(dirname "$file")"
  cp "$file" "$root$file"
  [[ $named == "$file" || -e $root$named ]] || ln -s "$file" "$root$named"
}

# A program into /usr/bin, with its libraries (vm_add_libraries).
vm_add_program() {
  cp "$2" "$1/usr/bin/"
  vm_add_libraries "$1" "$2"
}

# Every library a program loads (VM_LDD), at its own path, and glibc's converters
# VM_GCONV_MODULES (code page 852, which CP852 names, to UTF-32BE) with the configuration
# naming them; for a program that the guest gets otherwise (a package it unpacks).
vm_add_libraries() {
  local root=$1 program=$2 library
  while read -r library; do
    vm_copy_path "$root" "$library"
  done < <("${VM_LDD[@]}" "$program" | grep -o '/[^ ]*' | sort -u)
  # Where glibc looks for its converters: beside the real libc (/usr/lib/TRIPLET/gconv), or
  # VM_GCONV for a foreign guest whose converters are found elsewhere on this machine.
  local gconv=${VM_GCONV:-}
  [[ -n $gconv ]] ||
    gconv=$(dirname "$(realpath "$("${VM_LDD[@]}" "$program" | grep -o '/[^ ]*/libc\.so\.6')")")/gconv
  if [[ ! -e $root$gconv/gconv-modules ]]; then
    local module
    for module in ${VM_GCONV_MODULES:-IBM852 UTF-32}; do
      [[ -e $gconv/$module.so ]] || vm_die "no converter $module in $gconv"
      vm_copy_path "$root" "$gconv/$module.so"
    done
    vm_copy_path "$root" "$gconv/gconv-modules"
    local config
    for config in "$gconv"/gconv-modules.d/*.conf; do vm_copy_path "$root" "$config"; done
  fi
}

# Libraries that a program loads only at run time (dlopen), each with the libraries it needs
# in turn (VM_LDD), at their own paths.
vm_add_loaded_libraries() {
  local root=$1 library needed
  shift
  for library in "$@"; do
    vm_copy_path "$root" "$library"
    while read -r needed; do
      [[ -e $root$(realpath "$needed") ]] || vm_copy_path "$root" "$needed"
    done < <("${VM_LDD[@]}" "$library" | grep -o '/[^ ]*' | sort -u)
  done
}

# Kernel modules, with those they depend on (modules.dep), and a modules.dep for the guest's
# modprobe.
vm_add_modules() {
  local root=$1 name
  shift
  local version
  version=$(basename "$VM_MODULES")
  mkdir -p "$root/lib/modules/$version"
  for name in "$@"; do
    local wanted=("$name") module
    while ((${#wanted[@]})); do
      module=${wanted[0]}
      wanted=("${wanted[@]:1}")
      local line
      line=$(grep -E "(^|/)${module//[-_]/[-_]}\\.ko(\\.[a-z]+)?:" "$VM_MODULES/modules.dep") ||
        vm_die "kernel $version has no module $module"
      grep -qxF "$line" "$root/lib/modules/$version/modules.dep" 2>/dev/null && continue
      echo "$line" >>"$root/lib/modules/$version/modules.dep"
      local path=${line%%:*} dependency
      mkdir -p "$root/lib/modules/$version/$(dirname "$path")"
      cp "$VM_MODULES/$path" "$root/lib/modules/$version/$path"
      for dependency in ${line#*:}; do
        dependency=$(basename "$dependency")
        wanted+=("${dependency%%.ko*}")
      done
    done
  done
}

# Packs the tree as an uncompressed newc archive (the kernel unpacks it faster than it would
# inflate one).
vm_initramfs_pack() {
  local root=$1 archive=$2
  (cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) >"$archive"
}

# A guest's initramfs: a packed tree and, after it, the guest script that /init runs (the
# kernel unpacks archives one after the other), so that guests share one tree.
vm_initramfs_for() {
  local base=$1 script=$2 archive=$3 extra
  extra=$(mktemp -d)
  mkdir -p "$extra/usr/lib/vm"
  cp "$script" "$extra/usr/lib/vm/guest.sh"
  { cat "$base"; (cd "$extra" && find . | LC_ALL=C sort | cpio -o -H newc --quiet); } >"$archive"
  rm -rf "$extra"
}

vm_dir() { echo "$VM_WORK/$1"; }

# Boots a guest NAME from an initramfs, in the background, with extra QEMU options. Its
# console is read into console.log and typed at through console.in; the trace events in
# VM_TRACE go to trace.log, each with the host's time (-msg timestamp=on).
vm_boot() {
  local name=$1 initramfs=$2
  shift 2
  local dir
  dir=$(vm_dir "$name")
  rm -rf "$dir"
  mkdir -p "$dir"
  local event
  for event in $VM_TRACE; do echo "$event"; done >"$dir/events"
  # QEMU's pipe character devices: it reads LINE.in and writes LINE.out. Each .in is held open
  # read-write here, so that it never reaches end of file and QEMU never blocks on it; each
  # .out is drained into LINE.log.
  local line lines=(console monitor)
  [[ -n $VM_CONTROL_DEVICE ]] && lines+=(control)
  for line in "${lines[@]}"; do
    mkfifo "$dir/$line.in" "$dir/$line.out"
    : >"$dir/$line.log"
    cat "$dir/$line.out" >>"$dir/$line.log" &
    echo $! >>"$dir/drains"
    local fd
    exec {fd}<>"$dir/$line.in"
    eval "VM_${line^^}_FD_$name=$fd"
  done
  # A flash train rewrites the same value thousands of times a period (150 000 trace lines a
  # second): only a line that differs from the one before of its event is kept, so the log
  # holds the changes with their host times, and so the last value written. The events named
  # in VM_TRACE_EVERY keep every line, for a test that times each write.
  mkfifo "$dir/trace.fifo"
  awk -v every=" ${VM_TRACE_EVERY:-} " '
       { at = index($0, ":"); text = substr($0, at + 1); split(text, word, " "); event = word[1]
         if (text == last[event] && index(every, " " event " ") == 0) next
         last[event] = text; print; fflush() }' "$dir/trace.fifo" >"$dir/trace.log" &
  echo $! >>"$dir/drains"
  local control=()
  [[ -n $VM_CONTROL_DEVICE ]] &&
    control=(-chardev "pipe,id=control,path=$dir/control" -serial chardev:control)
  "$VM_QEMU" -accel tcg "${VM_MACHINE[@]}" -m "$VM_MEMORY" -smp "$VM_CPUS" \
    -nodefaults -no-user-config -display "$VM_DISPLAY" -no-reboot \
    -kernel "$VM_KERNEL" -initrd "$initramfs" \
    -append "console=$VM_CONSOLE panic=-1 quiet loglevel=3 $VM_APPEND" \
    -chardev "pipe,id=console,path=$dir/console" -serial chardev:console "${control[@]}" \
    -chardev "pipe,id=monitor,path=$dir/monitor" \
    -mon chardev=monitor,mode=readline \
    -msg timestamp=on -trace "events=$dir/events,file=$dir/trace.fifo" \
    "$@" </dev/null >"$dir/qemu.log" 2>&1 &
  echo $! >"$dir/pid"
  date +%s.%N >"$dir/started"
}

# Writes to one of a guest's lines (console, control or monitor), held open by vm_boot.
vm_send() {
  local fd="VM_${2^^}_FD_$1"
  printf '%s' "$3" >&"${!fd}"
}

# Types text on the guest's console, as keys (raw bytes: $'\e' is Escape, $'\r' Enter).
vm_type() {
  local name=$1 keys
  shift
  printf -v keys '%s' "$@"
  vm_send "$name" console "$keys"
}

# Runs a shell command line on the guest's control line (a second serial port, read by the
# guest's vm_control_loop), without waiting for it.
vm_control() { vm_send "$1" control "$2"$'\n'; }

# Sends a command to QEMU's monitor ("screendump FILE", for one); its answers accumulate in
# monitor.log.
vm_monitor() {
  local name=$1
  shift
  vm_send "$name" monitor "$*"$'\n'
}

# The guest's display as a PPM file, through the monitor's screendump: returns once the file
# is whole (its size as its header says), or fails after $3 seconds (default 20).
vm_screendump() {
  local name=$1 file=$2 seconds=${3:-20}
  rm -f "$file"
  vm_monitor "$name" "screendump $file"
  local deadline=$((SECONDS + seconds)) header
  while ((SECONDS < deadline)); do
    if [[ -s $file ]]; then
      header=$(head -n 3 "$file" | tr '\n' ' ')
      if [[ $header =~ ^P6\ ([0-9]+)\ ([0-9]+)\ 255\  ]] &&
        (($(stat -c %s "$file") == ${#BASH_REMATCH[0]} + BASH_REMATCH[1] * BASH_REMATCH[2] * 3)); then
        return 0
      fi
    fi
    vm_running "$name" || return 1
    sleep 0.05
  done
  return 1
}

# The console as a terminal shows it: console.log played into a tmux pane of 80 x 30 (the
# program draws with cursor moves, so its texts are not in the log in one piece). Reads with
# vm_screen and vm_wait_screen.
vm_screen_start() {
  local name=$1 dir
  dir=$(vm_dir "$name")
  vm_tmux new-session -d -s "$name" -x 80 -y 30 "tail -c +1 -f '$dir/console.log'"
}
vm_tmux() { tmux -L "lumitakt-vm-$$" -f /dev/null "$@"; }
vm_screen() { vm_tmux capture-pane -p -t "$1"; }

# Waits until the console's screen shows a text (fixed string), for up to $3 seconds.
vm_wait_screen() {
  local name=$1 text=$2 seconds=${3:-60}
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    vm_screen "$name" | grep -qF -- "$text" && return 0
    vm_running "$name" || return 1
    sleep 0.1
  done
  return 1
}

vm_running() { kill -0 "$(cat "$(vm_dir "$1")/pid")" 2>/dev/null; }

vm_console_text() { cat "$(vm_dir "$1")/console.log"; }

# Waits until the console has printed text matching an extended regular expression, for up to
# $3 seconds. Fails (status 1) when the time runs out or the guest has stopped.
vm_wait_console() {
  local name=$1 pattern=$2 seconds=${3:-60} log
  log="$(vm_dir "$name")/console.log"
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    grep -aqE -- "$pattern" "$log" && return 0
    vm_running "$name" || { grep -aqE -- "$pattern" "$log" && return 0 || return 1; }
    sleep 0.1
  done
  return 1
}

# How many times the console has printed text matching a pattern.
vm_console_count() { grep -aoE -- "$2" "$(vm_dir "$1")/console.log" | wc -l; }

# Waits for the guest script to have ended and the guest to have powered off, for up to $2
# seconds; a guest still running then is stopped, and the call fails.
vm_wait_done() {
  local name=$1 seconds=${2:-120} dir pid
  dir=$(vm_dir "$name")
  pid=$(cat "$dir/pid")
  local deadline=$((SECONDS + seconds))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 1
  fi
  wait "$pid" 2>/dev/null || true
  # The drains end at QEMU's exit, once they have written the last of its output.
  local drain
  while read -r drain; do
    while kill -0 "$drain" 2>/dev/null; do sleep 0.05; done
  done <"$dir/drains"
  grep -aq '@vm done' "$dir/console.log"
}

# Stops every guest still running, and the drains of its lines (for an EXIT trap).
vm_stop_all() {
  local pidfile pid
  for pidfile in "$VM_WORK"/*/pid "$VM_WORK"/*/drains; do
    [[ -e $pidfile ]] || continue
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$pidfile"
  done
  if command -v tmux >/dev/null; then
    vm_tmux kill-server 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/lumitakt-vm-$$"
  fi
}

# A value that the guest script reported with "vm_report KEY VALUE" (the last one, if it said
# the same key again); fails if it never reported it. vm_results: every one, a line each.
vm_result() {
  local line
  # Anywhere on a line: a program's last output may not end in a newline.
  line=$(grep -ao "@vm $2 .*" "$(vm_dir "$1")/console.log" | tail -1 | tr -d '\r') || return 1
  echo "${line#"@vm $2 "}"
}

vm_results() {
  { grep -ao "@vm $2 .*" "$(vm_dir "$1")/console.log" || true; } | sed "s/^@vm $2 //" | tr -d '\r'
}

# The guest's trace log, repeated lines left out (see vm_boot).
vm_trace() { echo "$(vm_dir "$1")/trace.log"; }

# Whether vm_pulses's figures ($1) show flashing at $2 Hz and $3 % between host times $4 and
# $5: at least half the periods the window holds, the rate (the fitted period) within $6
# percent of 1 / $2, the median duty at most $7 points below and $8 above (default $7).
vm_pulses_match() {
  awk -v hz="$2" -v duty="$3" -v from="$4" -v to="$5" -v pt="$6" -v below="$7" \
    -v above="${8:-$7}" '{
      expected = 1000 / hz; periods = $2; fitted = $10; measured = $6
      if (periods < (to - from) * hz / 2) exit 1
      if (fitted < expected * (1 - pt / 100) || fitted > expected * (1 + pt / 100)) exit 1
      if (measured < duty - below || measured > duty + above) exit 1 }' <<<"$1"
}

# For a guest whose every write of the data is traced ("TIME VALUE" lines on stdin, D0 in
# bit 0): the run whose first flash came after host time $1 (its title screen's, or before it
# and after the run before). Its first rise comes after the calibration's 600000 dark writes;
# before those, the title screen was drawn (a pause), and before that the port took the
# writes timed as it opened. Prints "open N pause_ms P lit L calibration_s S": the writes at
# open (back to a pause of 20 ms), the pause before the 600000, how many of them were lit,
# and the time from the first of them to the last.
vm_calibration_record() {
  awk -v after="$1" -v writes=600000 '
    risen { next }
    { n++; t[n] = $1; lit[n] = $2 % 2 }
    lit[n] && $1 > after { risen = 1 }
    END {
      first = n - writes
      if (!risen || first < 2) { print "open 0 pause_ms 0 lit 0 calibration_s 0"; exit }
      for (i = first; i < n; i++) lits += lit[i]
      for (open = 1; first - open > 1 && t[first - open] - t[first - open - 1] <= 0.02; ) open++
      printf "open %d pause_ms %.1f lit %d calibration_s %.6f\n", open,
        (t[first] - t[first - 1]) * 1000, lits, t[n - 1] - t[first]
    }'
}

# A trace line's host time (seconds) and a hexadecimal field as a number: awk functions for
# the trace readers below.
VM_TRACE_AWK='
  function host_time(line,   parts) { split(line, parts, "[@:]"); return parts[2] }
  function hex_value(text,   i, value) {
    sub(/^0x/, "", text); text = tolower(text); value = 0
    for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return value
  }'

# The changes of a parallel port's data register, one per line: the host's time in seconds
# and the value written (decimal). With -msg timestamp=on each trace line reads
# "PID@SECONDS.MICROSECONDS:parallel_ioport_write write [SW] addr 0x00 val 0x01". The event
# does not say which port: with several, use vm_io_write_changes.
vm_parallel_data_changes() {
  awk "$VM_TRACE_AWK"'
    /:parallel_ioport_write / && / addr 0x00 / { print host_time($1), hex_value($NF) }' \
    "$(vm_trace "$1")"
}

# The changes of the value written to one I/O address (0x378, say), from the
# memory_region_ops_write event (add it to VM_TRACE), which names the address itself.
vm_io_write_changes() {
  awk -v address="$2" "$VM_TRACE_AWK"'
    /:memory_region_ops_write / {
      at = ""; v = ""
      for (i = 2; i < NF; i++) if ($i == "addr") at = $(i + 1); else if ($i == "value") v = $(i + 1)
      if (at != address) next
      value = hex_value(v)
      if (value != last) print host_time($1), value
      last = value
    }' "$(vm_trace "$1")"
}

# The changes of output line $2 of a PL061 GPIO controller (the virt board's), one per line as
# above: "PID@SECONDS.MICROSECONDS:pl061_set_output PATH setting output 5 to 1".
vm_pl061_output_changes() {
  awk -v line="$2" "$VM_TRACE_AWK"'
    /:pl061_set_output / && $(NF - 2) == line { print host_time($1), $NF }' "$(vm_trace "$1")"
}

# The pulses on bit 0 of "TIME VALUE" lines (stdin) between host times $1 and $2: how many
# whole periods, the median period (ms) from rising edge to rising edge, the median duty (%)
# of those periods, the value bit 0 had at $2, and the rate as a period (ms): the least-squares
# slope of the rises against their number. A train that lost the guest's CPU for over 100 ms
# restarts from the late edge, so a period that much over the median starts a new stretch,
# and the slope is pooled over the stretches, each about its own mean. Prints
# "periods N period_ms P duty_percent D last_d0 L fitted_ms F".
vm_pulses() {
  awk -v from="$1" -v to="$2" '
    function median(values, n,   i, j, t) {
      for (i = 2; i <= n; i++) { t = values[i]; for (j = i - 1; j >= 1 && values[j] > t; j--) values[j + 1] = values[j]; values[j + 1] = t }
      return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
    }
    # Adds the stretch of rises first..last (times from its first) to the pooled sums.
    function pool(first, last,   k, n, mk, mt, t) {
      n = last - first + 1
      if (n < 2) return
      for (k = first; k <= last; k++) { mk += k; mt += rises[k] - rises[first] }
      mk /= n; mt /= n
      for (k = first; k <= last; k++) {
        t = rises[k] - rises[first]
        skk += (k - mk) * (k - mk); skt += (k - mk) * (t - mt)
      }
    }
    $1 > to { next }  # not exit: the writer would die of SIGPIPE
    { time = $1; d0 = $2 % 2 }
    time >= from && d0 != previous {
      if (d0 == 1) {
        if (rise != "" && fall != "" && fall > rise) {
          n++; period[n] = time - rise; duty[n] = (fall - rise) / (time - rise)
          whole[n] = period[n]
        }
        rises[++r] = time
        rise = time
      } else fall = time
    }
    { previous = d0 }
    END {
      typical = n ? median(whole, n) : 0
      first = 1
      for (k = 2; k <= r; k++)
        if (rises[k] - rises[k - 1] > typical + 0.1) { pool(first, k - 1); first = k }
      pool(first, r)
      printf "periods %d period_ms %.3f duty_percent %.2f last_d0 %d fitted_ms %.6f\n", n, n ? median(period, n) * 1000 : 0, n ? median(duty, n) * 100 : 0, previous, skk ? skt / skk * 1000 : 0
    }'
}
