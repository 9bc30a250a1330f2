#!/usr/bin/env bash
# Builds the Debian package and checks it as a user would meet it, on this machine: lintian
# finds no errors, the desktop entry is valid, apt-get installs it, lumitakt from PATH shows
# its screens in a window (under Xvfb), the package's files show them full screen on a bare
# console in a QEMU guest with the libraries it recommends (tests/vm/console_test.sh), man
# finds its page, lumitakt-headless from PATH runs,
# and apt-get purge leaves none of its files behind. Run as root: it installs and purges the
# package (CI runs it from .ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then
  echo "check-package.sh installs and purges the lumitakt package: run it as root" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' lumitakt 2>/dev/null | grep -q "ok installed"; then
  echo "lumitakt is installed on this machine; the check would replace and purge it." >&2
  echo "Remove it first: apt-get purge lumitakt" >&2
  exit 1
fi
bash scripts/install-dependencies.sh --test --package
export DEBIAN_FRONTEND=noninteractive

work=$(mktemp -d)
installed=no
cleanup() {
  [[ $installed == yes ]] && apt-get purge -y -qq lumitakt >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
# Each step is a test of its own for .ci/run's count (step, fail, steps_done).
RESULT_SUITE=package
source scripts/test-results.sh
source scripts/test-steps.sh

step "build the package"
bash scripts/package.sh
deb=$(echo build/lumitakt_*_amd64.deb)  # package.sh leaves just the one
[[ -f $deb ]] || fail "scripts/package.sh left no package in build/"

step "lintian $deb"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

# Every path the package holds, and which of them the machine has already (/usr/bin, ...):
# after the purge, none of the others may be left.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/*$' >"$work/paths"
while read -r path; do
  if [[ -e $path || -L $path ]]; then echo "$path"; fi
done <"$work/paths" >"$work/there-before"

step "apt-get install ./$deb"
installed=yes
apt-get install -y -qq "$PWD/$deb" || fail "apt-get install failed"

step "desktop-file-validate"
desktop-file-validate /usr/share/applications/lumitakt.desktop || fail "the desktop entry is invalid"
echo "ok: /usr/share/applications/lumitakt.desktop"

step "lumitakt from PATH in a window under Xvfb"
[[ $(command -v lumitakt) == /usr/bin/lumitakt ]] || fail "lumitakt on PATH is $(command -v lumitakt)"
[[ $(command -v lumitakt-headless) == /usr/bin/lumitakt-headless ]] ||
  fail "lumitakt-headless on PATH is $(command -v lumitakt-headless)"
# The window test's helper that closes the window, from the tests' own build.
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target send_window_close >/dev/null
run_test_script "the window test cannot run on this machine" \
  "the installed lumitakt failed the window test" \
  bash tests/e2e/sdl_window_test.sh "$(command -v lumitakt)" "$(command -v lumitakt-headless)" \
  build/tests/send_window_close

step "the package on a bare console, in a QEMU guest"
run_test_script "no QEMU that can run here" "the package failed the console case" \
  bash tests/vm/console_test.sh "$deb"

step "man -w"
for page in lumitakt lumitakt-headless; do
  [[ $(man -w "$page") == "/usr/share/man/man1/$page.1.gz" ]] || fail "man -w $page: $(man -w "$page" 2>&1)"
  echo "ok: man -w $page"
done

step "lumitakt --check-timing 3"
lumitakt --check-timing 3 >"$work/check-timing" || fail "lumitakt --check-timing 3 exited with $?"
grep -q "^500,0 Hz: " "$work/check-timing" || fail "lumitakt --check-timing 3 gave no verdict for 500,0 Hz"
echo "ok: $(grep -c . "$work/check-timing") lines, $(grep "^Would help most" "$work/check-timing")"

step "lumitakt-headless --keys \"Esc I\""
lumitakt-headless --keys "Esc I" || fail "lumitakt-headless --keys \"Esc I\" exited with $?"
echo "ok: status 0"

step "apt-get purge lumitakt"
apt-get purge -y -qq lumitakt || fail "apt-get purge failed"
installed=no
left=()
while read -r path; do
  if [[ -e $path || -L $path ]] && ! grep -qxF "$path" "$work/there-before"; then left+=("$path"); fi
done <"$work/paths"
((${#left[@]} == 0)) || fail "the purge left behind: ${left[*]}"
dpkg-query -W -f='${Status}' lumitakt 2>/dev/null | grep -q "ok installed" && fail "still installed"
echo "ok: none of its $(wc -l <"$work/paths") paths left but those the machine had before"
steps_done
