#!/usr/bin/env bash
# Full screen on a bare Linux console, as the package gives it: Debian's amd64 kernel in QEMU
# guests (TCG) with a DRM display device (bochs-display, and Debian's bochs module), the
# package's files as its install rules lay them out, and lumitakt started on /dev/tty1 by a
# user in the video and input groups.
# - With the libraries the package declares (what it links, and what the console's display
#   path loads at run time, which it recommends): the screen, read with the monitor's
#   screendump after the calibration and after two keys (F5, Right) and at the quit question,
#   is pixel for pixel what lumitakt-headless shows for the same keys, at the largest whole
#   scale that fits the display's mode, centred on black (scale 1 at 320,160 on the 1280 x 800
#   mode the guest gets); Esc, I: status 0, and nothing on standard error but the port notice
#   and the timing line (a user outside rtprio's limit: the ordinary class).
#   Again with the display's driver loaded 3 s after lumitakt started, as udev may load it
#   after a login at boot: it says it waits, and then the same full screen. And as a user
#   outside the input group, who may open the display but not the keyboard: the text screen,
#   saying why, rather than a full screen that no key reaches.
# - Without the recommended libraries: it says, once, what to install, runs on the text screen
#   instead, and Esc, I end it with status 0.
#
#   console_test.sh BUILD-DIRECTORY    (a built tree: cmake --install lays out the package's
#                                       files, and its CPack configuration says what the
#                                       package recommends)
#   console_test.sh PACKAGE.deb        (the package itself: its files and its Recommends)
#
# LUMITAKT_VM_CACHE: where the kernel is kept (default ~/.cache/lumitakt-vm);
# LUMITAKT_VM_KEEP=1 keeps the guests' logs and screens; LUMITAKT_VM_DISPLAY_DEVICE: the QEMU
# display device (default bochs-display; VGA, as -vga std gives it, and virtio-gpu-pci work
# the same).
set -euo pipefail
export LC_ALL=C.UTF-8

given=$(realpath "${1:?usage: console_test.sh BUILD-DIRECTORY | PACKAGE.deb}")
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
for tool in compare convert; do
  command -v "$tool" >/dev/null ||
    vm_die "ImageMagick's $tool is not installed (scripts/install-dependencies.sh --test)"
done
vm_fetch_kernel

# --- The package's files: the package's own, or those its install rules lay out.
package="$work/package"
if [[ -f $given ]]; then
  dpkg-deb -x "$given" "$package"
  recommends=$(dpkg-deb -f "$given" Recommends)
else
  DESTDIR="$package" cmake --install "$given" --prefix /usr >/dev/null
  recommends=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "\(.*\)")$/\1/p' \
    "$given/CPackConfig.cmake")
fi
program="$package/usr/bin/lumitakt"
headless="$package/usr/bin/lumitakt-headless"
[[ -x $program && -x $headless ]] || fail "no lumitakt and lumitakt-headless in $package/usr/bin"

# --- What the console's display path loads at run time, beyond what lumitakt links (seen with
# LD_DEBUG=libs in this guest): libudev, through which SDL finds the keyboard; glvnd's libEGL
# and, named by its vendor file, Mesa's; the GLES 2 library of the renderer used there; and
# Mesa's driver for any KMS device, which draws in software. Each with what it links.
libraries=$(dirname "$(realpath "$(ldd "$program" | grep -o '/[^ ]*/libSDL2-2.0.so.0')")")
display_path=(libudev.so.1 libEGL.so.1 libEGL_mesa.so.0 libGLESv2.so.2 dri/kms_swrast_dri.so)
egl_vendor=/usr/share/glvnd/egl_vendor.d/50_mesa.json

# Each of them must come from a package that lumitakt recommends, or one that such a package
# depends on: the package declares what this guest is given.
[[ -n $recommends ]] || fail "the package recommends nothing"
declared=$(for name in ${recommends//,/ }; do
  echo "$name"
  apt-cache depends "$name" | sed -n 's/^ *Depends: //p'
done | sed 's/:.*//' | sort -u)
owner() {
  local path=$1
  dpkg -S "$path" 2>/dev/null || dpkg -S "${path/#\/usr\/lib\//\/lib\/}" 2>/dev/null ||
    dpkg -S "${path/#\/lib\//\/usr\/lib\/}" 2>/dev/null || true
}
for file in "${display_path[@]/#/$libraries/}" "$egl_vendor"; do
  [[ -e $file ]] || vm_die "$file is not on this machine (scripts/install-dependencies.sh)"
  from=$(owner "$file" | head -1 | sed 's/[:,].*//')
  grep -qxF "$from" <<<"$declared" ||
    fail "$file comes from ${from:-no package}, which the package neither recommends nor gets with what it recommends ($recommends)"
done
echo "ok: the display path's libraries come from what the package recommends ($recommends)"

# --- Two guest images: the package with what it links (its Depends), and that with the
# display path's libraries as well.
bare="$work/bare-root"
vm_initramfs_begin "$bare"
cp -a "$package/." "$bare/"
vm_add_program "$bare" "$program"
vm_add_modules "$bare" bochs virtio-gpu virtio_pci evdev
printf 'strobe:x:1000:1000::/home/strobe:/bin/sh\n' >>"$bare/etc/passwd"
printf 'video:x:44:strobe\ninput:x:105:strobe\nstrobe:x:1000:\n' >>"$bare/etc/group"
mkdir -p "$bare/home/strobe"
full="$work/full-root"
cp -a "$bare" "$full"
vm_add_loaded_libraries "$full" "${display_path[@]/#/$libraries/}"
vm_copy_path "$full" "$egl_vendor"
for image in bare full; do
  vm_initramfs_pack "$work/$image-root" "$work/$image-tree.cpio"
  vm_initramfs_for "$work/$image-tree.cpio" "$here/guests/console.sh" "$work/$image.cpio"
done
echo "ok: images of $(($(stat -c %s "$work/full.cpio") / 1048576)) MB (with the libraries)" \
  "and $(($(stat -c %s "$work/bare.cpio") / 1048576)) MB (without)"

# The initramfs unpacked beside itself, and Mesa's driver loaded: room for both.
display_device=${LUMITAKT_VM_DISPLAY_DEVICE:-bochs-display}
VM_MEMORY=1024 vm_boot full "$work/full.cpio" -device "$display_device"
VM_MEMORY=512 vm_boot bare "$work/bare.cpio" -device "$display_device"
VM_MEMORY=1024 VM_APPEND=lumitakt.late_display=3 vm_boot late "$work/full.cpio" \
  -device "$display_device"
VM_MEMORY=1024 VM_APPEND=lumitakt.outside_input vm_boot outsider "$work/full.cpio" \
  -device "$display_device"

# --- The expected screens, from the same program flow on the in-memory screen, placed as
# the SDL front end places them on a display of the size the guest's mode has.
expect() {
  "$headless" --keys "$2" --screenshot "$work/$1.png" || fail "lumitakt-headless --keys \"$2\" failed"
}
expect strobe "wait:1"
expect keys "F5 Right wait:1"
expect quit "F5 Right Esc wait:1"
expect question "Esc wait:1"
# The expected screen on a display of the guest's mode, made once for each size.
on_display() {
  local name=$1 width=$2 height=$3 scale
  scale=$((width / 640 < height / 480 ? width / 640 : height / 480))
  convert -size "${width}x$height" xc:black \
    \( "$work/$name.png" -scale "$((scale * 100))%" \) \
    -geometry "+$(((width - 640 * scale) / 2))+$(((height - 480 * scale) / 2))" -composite \
    "$work/$name-${width}x$height.png"
}

shot="$work/shot.ppm"
guest=full  # the guest the screens are read from
# Whether the guest's display shows the expected screen now, every pixel of it. Until the DRM
# driver has set its mode the display is the firmware's (a 720 x 400 text mode, say).
shows() {
  vm_screendump "$guest" "$shot" || return 1
  local width height
  read -r width height < <(identify -format '%w %h\n' "$shot")
  ((width >= 640 && height >= 480)) || return 1
  [[ -e $work/$1-${width}x$height.png ]] || on_display "$1" "$width" "$height"
  [[ $(compare -metric AE "$shot" "$work/$1-${width}x$height.png" null: 2>&1) == 0 ]]
}
wait_for() {
  local name=$1 deadline=$((SECONDS + $2))
  until shows "$name"; do
    if ((SECONDS >= deadline)) || ! vm_running "$guest"; then
      cp "$shot" "${TMPDIR:-/tmp}/lumitakt-vm-console-$name-actual.ppm" 2>/dev/null || true
      fail "the $guest console never showed the $name screen (last screendump kept as" \
        "${TMPDIR:-/tmp}/lumitakt-vm-console-$name-actual.ppm); its console said:" \
        "$(vm_console_text "$guest" | tail -5)"
    fi
    sleep 0.2
  done
  echo "ok: full screen on the $guest console: the $name screen, pixel for pixel"
}

wait_for strobe 240
vm_monitor full "sendkey f5"
vm_monitor full "sendkey right"
wait_for keys 60
vm_monitor full "sendkey esc"
wait_for quit 60
vm_monitor full "sendkey i"
vm_wait_done full 60 || fail "the guest with the libraries did not end: $(vm_console_text full | tail -5)"
[[ $(vm_result full status) == 0 ]] || fail "lumitakt ended with status $(vm_result full status), not 0"
# The port notice, then how the edges are timed: a user whom the system grants no real time
# (the guest has no RealtimeKit) is told the one command that would, for root to type (nor
# has it sudo).
timing='lumitakt: timing: ordinary class (real-time priority refused: Operation not permitted); edges wait when the CPU is busy; for real time: as root: echo "strobe - rtprio 20" > /etc/security/limits.d/lumitakt.conf, then log in again'
stderr=$(vm_results full stderr)
[[ $stderr == "lumitakt: no parallel port found; the LED output is emulated"$'\n'"$timing" ]] ||
  fail "standard error held more than the port notice and the timing line:"$'\n'"$stderr"
echo "ok: Esc I ends it with status 0; standard error has only the port notice and the timing line"

# --- The display's driver loaded after lumitakt started: waited for, said once, then the
# same full screen.
guest=late
wait_for strobe 240
vm_monitor late "sendkey esc"
wait_for question 60
vm_monitor late "sendkey i"
vm_wait_done late 60 || fail "the guest with the late driver did not end: $(vm_console_text late | tail -5)"
[[ $(vm_result late status) == 0 ]] || fail "lumitakt ended with status $(vm_result late status), not 0"
stderr=$(vm_results late stderr)
waiting="lumitakt: no DRM display device opens yet; waiting up to 15 s for one, as the system is still starting"
[[ $stderr == "lumitakt: no parallel port found; the LED output is emulated"$'\n'"$timing"$'\n'"$waiting" ]] ||
  fail "with the late driver standard error held other than the port notice, the timing line and the wait:"$'\n'"$stderr"
echo "ok: the display's driver 3 s late: \"${waiting#lumitakt: }\", then full screen; Esc I, status 0"

# --- Where full screen cannot be had: the remedy, once, and the text screen. Esc is sent once
# the text screen has stood still for a second (the calibration screen or the strobe screen:
# Esc waits for the calibration's end either way), I half a second after Esc changed it, so
# that the two never reach the terminal in one read, where they would be Alt+I.
same_screens() { [[ $(compare -metric AE "$1" "$2" null: 2>&1) == 0 ]]; }
standing_still() {
  local deadline=$((SECONDS + 60))
  vm_screendump "$guest" "$work/text-earlier.ppm" || return 1
  while ((SECONDS < deadline)); do
    sleep 1
    vm_screendump "$guest" "$work/text-shown.ppm" || return 1
    same_screens "$work/text-earlier.ppm" "$work/text-shown.ppm" && return 0
    mv "$work/text-shown.ppm" "$work/text-earlier.ppm"
  done
  return 1
}
changed_from() {
  local before=$1 deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    vm_screendump "$guest" "$shot" || return 1
    same_screens "$shot" "$before" || return 0
    sleep 0.2
  done
  return 1
}
# text_screen_with WHAT REMEDY: the guest's text screen, answering Esc and I, and the remedy
# said once.
text_screen_with() {
  local what=$1 remedy=$2 stderr
  vm_wait_console "$guest" '@vm text-screen' 240 ||
    fail "no text screen $what: $(vm_console_text "$guest" | tail -5)"
  standing_still || fail "the text screen $what never stood still"
  vm_monitor "$guest" "sendkey esc"
  changed_from "$work/text-shown.ppm" || fail "the text screen $what never changed after Esc"
  sleep 0.5
  vm_monitor "$guest" "sendkey i"
  vm_wait_done "$guest" 60 || fail "the guest $what did not end: $(vm_console_text "$guest" | tail -5)"
  [[ $(vm_result "$guest" status) == 0 ]] ||
    fail "lumitakt $what ended with status $(vm_result "$guest" status), not 0"
  stderr=$(vm_results "$guest" stderr)
  [[ $(grep -cxF "$remedy" <<<"$stderr") == 1 ]] ||
    fail "the remedy $what is not on standard error once:"$'\n'"$stderr"
  echo "ok: $what: \"${remedy#lumitakt: }\", once; Esc I, status 0"
}

guest=bare
text_screen_with "without the libraries" "lumitakt: full screen on the console needs EGL, GLES 2, Mesa's drivers and libudev (for the keyboard): install libegl1 libgles2 libgl1-mesa-dri libudev1; showing the text screen"
# A user outside the input group, whom logind would still give the display: no full screen
# that no key reaches, but the text screen, whose keys come through the terminal.
guest=outsider
text_screen_with "outside the input group" "lumitakt: full screen on the console needs to read the keyboard (/dev/input/event*): add the user to the input group (as root: usermod -aG input strobe, then log in again); showing the text screen"
