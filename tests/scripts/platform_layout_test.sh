#!/usr/bin/env bash
# platform/'s folders include only what their README.md allows: platform/port/ nothing outside
# itself, platform/ itself its own files and port/, each front end (terminal/, sdl/) and the
# session's RealtimeKit (session/) platform/ itself and its own folder, and none of them the program above (app/, screen/) or the tools.
# measurement/, which the program and the bench share, includes platform/, port/ and itself:
# never the program, the bench or the tools.
# Checked on the tree, then on copies with one include too many in each folder, which it must
# name.
#
#   platform_layout_test.sh SOURCE-DIRECTORY
set -euo pipefail
source_dir=$(realpath "${1:?usage: platform_layout_test.sh SOURCE-DIRECTORY}")

fail() {
  echo "FAIL: $*"
  exit 1
}

# The folders of platform/ that each folder's files may include.
declare -A may_include=(
  [platform]="platform platform/port"
  [platform/port]="platform/port"
  [platform/terminal]="platform platform/terminal"
  [platform/sdl]="platform platform/sdl"
  [platform/session]="platform platform/session"
  [measurement]="measurement platform platform/port"
)

# Prints each include of the project's own files that its folder may not make; status 1 when
# there is one.
wrong_includes() {
  local tree=$1 found=0 file folder included target allowed
  while IFS= read -r file; do
    folder=$(dirname "${file#"$tree"/}")
    [[ -n "${may_include[$folder]:-}" ]] || {
      echo "${file#"$tree"/}: no rule for $folder/ (add one to this test, and a README.md there)"
      found=1
      continue
    }
    while IFS= read -r included; do
      [[ -e "$tree/$included" ]] || continue # a system header of the same name
      target=$(dirname "$included")
      allowed=false
      for folder_allowed in ${may_include[$folder]}; do
        [[ "$target" == "$folder_allowed" ]] && allowed=true
      done
      if ! $allowed; then
        echo "${file#"$tree"/}: includes $included, which $folder/ may not (see its README.md)"
        found=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done < <(find "$tree/platform" "$tree/measurement" -name '*.h' -o -name '*.cpp' | sort)
  return $found
}

wrong_includes "$source_dir" || fail "platform/'s and measurement/'s folders include what they may not (above)"
echo "ok: every include in platform/ and measurement/ is one its folder may make"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One include too many in a file of each folder, on a copy of the tree.
declare -A too_many=(
  [platform]="platform/terminal/terminal_keys.h"
  [platform/port]="platform/machine.h"
  [platform/terminal]="platform/port/port.h"
  [platform/sdl]="app/program_flow.h"
  [platform/session]="platform/port/port.h"
  [measurement]="app/pulse_timing.h"
)
for folder in "${!too_many[@]}"; do
  rm -rf "$work/tree"
  mkdir "$work/tree"
  cp -r "$source_dir/platform" "$source_dir/app" "$source_dir/measurement" "$work/tree/"
  victim=$(find "$work/tree/$folder" -maxdepth 1 -name '*.cpp' | sort | head -1)
  [[ -n "$victim" ]] || fail "no .cpp file in $folder/ to add an include to"
  printf '#include "%s"\n' "${too_many[$folder]}" >>"$victim"
  if wrong_includes "$work/tree" >"$work/out"; then
    fail "$folder/ including ${too_many[$folder]} went unnoticed"
  fi
  grep -qF "includes ${too_many[$folder]}, which $folder/ may not" "$work/out" ||
    fail "$folder/ including ${too_many[$folder]}: $(cat "$work/out")"
done
echo "ok: an include a folder may not make is named, in each of the six folders"
