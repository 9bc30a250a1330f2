#!/usr/bin/env bash
# Real time from RealtimeKit, as a desktop's user gets it: a whole Debian 12 system in a QEMU
# guest (TCG) on Debian's kernel, with systemd, D-Bus, logind, polkit and rtkit, booted to
# the console (rtkit-daemon and polkitd are started by D-Bus when lumitakt asks, as on a
# machine that starts them on demand). The user strobe, in lp, video and input, is logged in
# on tty1 by getty's autologin, and ~/.bash_profile starts lumitakt.
# - The timing line says `real-time (SCHED_RR priority N, from RealtimeKit)`.
# - While it strobes, its pulse thread runs in SCHED_RR, with SCHED_RESET_ON_FORK.
# - Esc, I end it with status 0.
# With the test binary given, its cases of real time as a user (RealTimeAsAUser.*) run there
# as root as well, where root may set any RLIMIT_RTPRIO (this machine's may not).
#
#   realtime_kit_test.sh LUMITAKT [LUMITAKT_TESTS]
#
# The guest's root is made once with debootstrap (as root, from the Debian archive apt uses)
# and kept in LUMITAKT_VM_CACHE (default ~/.cache/lumitakt-vm); LUMITAKT_VM_KEEP=1 keeps the
# guest's logs.
set -euo pipefail
export LC_ALL=C.UTF-8

program=$(realpath "${1:?usage: realtime_kit_test.sh LUMITAKT [LUMITAKT_TESTS]}")
tests=${2:+$(realpath "$2")}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/vm/vm_lib.sh
source "$here/vm_lib.sh"

vm_test_begin
work=$VM_TEST_WORK
vm_arch amd64
fail() {
  echo "FAIL: $*"
  exit 1
}

vm_require_qemu || exit 77

# --- The guest's Debian root, packed as an initramfs that systemd boots from (no disk, no
# modules to load): made once for this list of packages and the settings below.
# A session bus too, as a desktop has it (PipeWire needs one; SDL2 asked RealtimeKit only
# where there was one).
packages=systemd,systemd-sysv,dbus,dbus-user-session,libpam-systemd,polkitd,rtkit
root_version=1
root_image="$VM_CACHE/amd64/debian-rtkit-$(echo "$packages $root_version" | md5sum | cut -c1-12)"
make_root() {
  local root=$1
  [[ $(id -u) -eq 0 ]] || {
    echo "skipped: making the guest's Debian root (debootstrap) needs root"
    exit 77
  }
  command -v debootstrap >/dev/null ||
    vm_die "debootstrap is not installed (scripts/install-dependencies.sh --test)"
  local mirror
  # shellcheck disable=SC2016 # apt's own format
  mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' 2>/dev/null |
    grep -m1 '/debian/$' || echo http://deb.debian.org/debian/)
  debootstrap --variant=minbase --include="$packages" bookworm "$root" "$mirror" \
    >"$root.log" 2>&1 || vm_die "debootstrap failed: $(tail -3 "$root.log")"
  chroot "$root" groupadd --system input
  chroot "$root" useradd --uid 1000 --create-home --shell /bin/bash --groups lp,video,input strobe
  mkdir -p "$root/etc/systemd/system/getty@tty1.service.d" "$root/etc/systemd/journald.conf.d"
  # shellcheck disable=SC2016 # systemd expands $TERM
  printf '[Service]\nExecStart=\nExecStart=-/sbin/agetty --autologin strobe --noclear %%I $TERM\n' \
    >"$root/etc/systemd/system/getty@tty1.service.d/autologin.conf"
  # The journal on the serial console: what the session reports, and what D-Bus, rtkit and
  # polkit say, with the kernel's console there too; no getty competes for it.
  printf '[Journal]\nForwardToConsole=yes\nTTYPath=/dev/ttyS0\nMaxLevelConsole=info\n' \
    >"$root/etc/systemd/journald.conf.d/console.conf"
  systemctl --root="$root" set-default multi-user.target >/dev/null
  systemctl --root="$root" mask serial-getty@ttyS0.service apt-daily.timer \
    apt-daily-upgrade.timer >/dev/null 2>&1
  echo guest >"$root/etc/hostname"
  rm -rf "$root"/usr/share/{doc,man,info,locale}/* "$root"/var/cache/apt/* \
    "$root"/var/lib/apt/lists/* "$root"/var/cache/debconf/*-old
}
mkdir -p "$VM_CACHE/amd64"
(
  flock 9
  if [[ ! -e $root_image.cpio ]]; then
    echo "making the guest's Debian root once (debootstrap: about a minute)"
    rm -rf "$root_image.tree"
    make_root "$root_image.tree"
    (cd "$root_image.tree" && find . | LC_ALL=C sort >"$root_image.files" &&
      find . | LC_ALL=C sort | cpio -o -H newc --quiet) >"$root_image.cpio.part"
    mv "$root_image.cpio.part" "$root_image.cpio"
    rm -rf "$root_image.tree"
  fi
) 9>"$VM_CACHE/amd64/.rtkit-root.lock" || exit
vm_fetch_kernel

# --- What the guest adds to it: the program and the libraries it links that the root lacks,
# the login's script, and the test binary with a service that runs it.
extra="$work/extra"
mkdir -p "$extra/usr/bin" "$extra/usr/lib/vm" "$extra/home/strobe"
add_with_libraries() {
  local binary=$1 library
  while read -r library; do
    grep -qxF ".$library" "$root_image.files" || grep -qxF ".$(realpath "$library")" \
      "$root_image.files" || vm_copy_path "$extra" "$library"
  done < <(ldd "$binary" | grep -o '/[^ ]*' | sort -u)
}
cp "$program" "$extra/usr/bin/lumitakt"
add_with_libraries "$program"
cp "$here/guests/realtime_kit_session.sh" "$extra/usr/lib/vm/session.sh"
printf '. /usr/lib/vm/session.sh\n' >"$extra/home/strobe/.bash_profile"
chown -R 1000:1000 "$extra/home/strobe"
if [[ -n $tests ]]; then
  cp "$tests" "$extra/usr/lib/vm/lumitakt_tests"
  add_with_libraries "$tests"
  mkdir -p "$extra/etc/systemd/system/multi-user.target.wants"
  printf '%s\n' '[Service]' 'Type=oneshot' 'StandardOutput=tty' 'TTYPath=/dev/ttyS0' \
    'ExecStart=/bin/sh -c "/usr/lib/vm/lumitakt_tests --gtest_filter=RealTimeAsAUser.*; echo @vm unit-status $?"' \
    >"$extra/etc/systemd/system/vm-real-time-cases.service"
  ln -s ../vm-real-time-cases.service \
    "$extra/etc/systemd/system/multi-user.target.wants/vm-real-time-cases.service"
fi
# Directories of the root that the archive names again keep their owners and modes.
chmod 755 "$extra" "$extra/usr" "$extra/usr/bin" "$extra/usr/lib" "$extra/home"
(cd "$extra" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet) >"$work/extra.cpio"
cat "$root_image.cpio" "$work/extra.cpio" >"$work/guest.cpio"

# The root unpacked from the archive, and the archive beside it.
VM_MEMORY=1536 VM_CPUS=2 VM_APPEND="rdinit=/lib/systemd/systemd" vm_boot rtkit "$work/guest.cpio"

vm_wait_console rtkit '@vm session ' 400 ||
  fail "no login on tty1: $(vm_console_text rtkit | tail -15)"
echo "ok: strobe is logged in on tty1: $(vm_result rtkit session)"
vm_wait_console rtkit '@vm pulse-thread ' 400 ||
  fail "no word of the pulse thread: $(vm_console_text rtkit | tail -15)"
thread=$(vm_result rtkit pulse-thread)
[[ $thread =~ ^SCHED_RR\|SCHED_RESET_ON_FORK\ [0-9]+ ]] ||
  fail "the pulse thread was not in SCHED_RR with SCHED_RESET_ON_FORK: $thread"
echo "ok: while it strobes, the pulse thread runs in $thread"
# Esc, and I once Esc has opened the question (in one read they would be Alt+I).
vm_monitor rtkit "sendkey esc"
sleep 2
vm_monitor rtkit "sendkey i"
vm_wait_console rtkit '@vm status ' 120 ||
  fail "lumitakt did not end after Esc, I: $(vm_console_text rtkit | tail -15)"
stderr=$(vm_results rtkit stderr)
status=$(vm_result rtkit status)
[[ $status == 0 ]] || fail "lumitakt ended with status $status, not 0; standard error:"$'\n'"$stderr"
timing=$(grep '^lumitakt: timing: ' <<<"$stderr") || fail "no timing line:"$'\n'"$stderr"
[[ $timing =~ ^lumitakt:\ timing:\ real-time\ \(SCHED_RR\ priority\ [0-9]+,\ from\ RealtimeKit\)$ ]] ||
  fail "the timing line does not say RealtimeKit's grant: $timing"
echo "ok: \"${timing#lumitakt: }\"; Esc I, status 0"
grep -aq 'rtkit-daemon.*Successfully made thread' "$(vm_dir rtkit)/console.log" ||
  fail "rtkit-daemon never said it made a thread real-time"
echo "ok: rtkit-daemon, started by D-Bus at the request, says it granted it"

if [[ -n $tests ]]; then
  vm_wait_console rtkit '@vm unit-status ' 120 ||
    fail "the cases of real time as a user did not end: $(vm_console_text rtkit | tail -15)"
  [[ $(vm_result rtkit unit-status) == 0 ]] ||
    fail "cases of real time as a user failed in the guest: $(grep -a 'FAILED\|Failure' \
      "$(vm_dir rtkit)/console.log" | head -10)"
  ! grep -a '\[  SKIPPED \]' "$(vm_dir rtkit)/console.log" ||
    fail "cases of real time as a user were skipped in the guest (above)"
  echo "ok: the cases of real time as a user pass as root in the guest, RLIMIT_RTPRIO 5 among them"
fi
