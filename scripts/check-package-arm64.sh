#!/usr/bin/env bash
# Cross-builds the arm64 package and checks it as a board would meet it: lintian finds no
# errors, its dependencies are those of the amd64 package (both from dpkg-shlibdeps), and in
# an arm64 guest on QEMU's virt board (tests/vm/gpio_arm64_test.sh) the guest unpacks it and
# its lumitakt drives a line of the board's PL061 GPIO controller through Debian's kernel.
# CI runs it from .ci/run; it installs nothing on this machine but what the build and the
# bench need.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
bash scripts/install-dependencies.sh --test --package --aarch64

# Each step is a test of its own for .ci/run's count (step, fail, steps_done); the guests'
# checks are counted one by one.
RESULT_SUITE=package-arm64
source scripts/test-results.sh
source scripts/test-steps.sh

step "build the arm64 package"
deb=$(bash scripts/package.sh --arch arm64 | tail -1)
[[ -f $deb ]] || fail "scripts/package.sh --arch arm64 left no package"
echo "$deb: $(stat -c %s "$deb") bytes, $(dpkg-deb -f "$deb" Installed-Size) KiB installed"

step "lintian $deb"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

step "the same package as on amd64"
dpkg-deb -f "$deb" Depends
[[ $(dpkg-deb -f "$deb" Depends) == *libsdl2-2.0-0* ]] || fail "no SDL2 among the dependencies"
[[ $(dpkg-deb -f "$deb" Architecture) == arm64 ]] || fail "architecture $(dpkg-deb -f "$deb" Architecture)"
if [[ -f build/lumitakt_$(dpkg-deb -f "$deb" Version)_amd64.deb ]]; then
  amd64=build/lumitakt_$(dpkg-deb -f "$deb" Version)_amd64.deb
  [[ $(dpkg-deb -f "$deb" Depends) == "$(dpkg-deb -f "$amd64" Depends)" ]] ||
    fail "dependencies differ from $amd64: $(dpkg-deb -f "$amd64" Depends)"
  diff <(dpkg-deb -c "$amd64" | awk '{ print $1, $6 }') <(dpkg-deb -c "$deb" | awk '{ print $1, $6 }') ||
    fail "the files differ from $amd64"
  echo "ok: the dependencies and files of $amd64"
fi

steps_done
echo "--- the package in an arm64 guest on a PL061 GPIO line"
run_test_script "QEMU cannot run an arm64 guest on this machine" "the arm64 guests failed" \
  bash tests/vm/gpio_arm64_test.sh "$deb"
echo "arm64 package checked: $((SECONDS - started)) s"
