#!/usr/bin/env bash
# install-dependencies.sh for a user who is not root, with and without sudo, on a PATH of
# stand-ins: nothing is installed, and what would run as root is only recorded.
#
#   install_dependencies_test.sh PATH/TO/install-dependencies.sh
set -euo pipefail
script=$(realpath "${1:?usage: install_dependencies_test.sh INSTALL-DEPENDENCIES.SH}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

bin="$work/bin"
mkdir "$bin"
# The stand-ins are made executable one by one: a mode change through the link to grep would
# change the system's grep (and fails for a user who is not root).
ln -s "$(command -v grep)" "$bin/grep"
printf '#!/bin/sh\necho 1000\n' >"$bin/id"
# Every package installed but tmux.
printf '#!/bin/sh\n[ "$3" = tmux ] || printf "install ok installed"\n' >"$bin/dpkg-query"
printf '#!/bin/sh\necho "apt-get $*" >>"%s/ran"\n' "$work" >"$bin/apt-get"
chmod +x "$bin/id" "$bin/dpkg-query" "$bin/apt-get"

status=0
PATH="$bin" "$BASH" "$script" --test >"$work/out" 2>&1 || status=$?
[[ $status -eq 1 ]] || fail "without sudo: status $status, not 1"
grep -q "missing: tmux" "$work/out" || fail "without sudo: the missing package is not named"
# As root, only the installer: a whole build run as root would leave root's files in build/.
grep -qF "as root, only the installer: bash $script --test" "$work/out" &&
  grep -q "install sudo" "$work/out" || fail "without sudo: no remedy given: $(cat "$work/out")"
grep -q "run the command again" "$work/out" && fail "without sudo: the whole command as root"
[[ ! -e "$work/ran" ]] || fail "without sudo: apt-get ran"
echo "ok: without sudo, the remedy and status 1"

printf '#!/bin/sh\necho "sudo $*" >>"%s/ran"\n' "$work" >"$bin/sudo"
chmod +x "$bin/sudo"
PATH="$bin" "$BASH" "$script" --test >"$work/out" 2>&1 || fail "with sudo: $(cat "$work/out")"
grep -q "^sudo .*apt-get install .* tmux$" "$work/ran" || fail "with sudo: $(cat "$work/ran")"
echo "ok: with sudo, apt-get through sudo"

rm -f "$work/ran"
PATH="$bin" "$BASH" "$script" --build >"$work/out" 2>&1 && fail "an unknown option was taken"
[[ ! -e "$work/ran" ]] || fail "an unknown option ran apt-get"
echo "ok: an unknown option is refused"
