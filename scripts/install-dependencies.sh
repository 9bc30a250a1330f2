#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for building (and, with --test, for the
# tests). Uses sudo only when not already root; never prompts.
set -euo pipefail

# GoogleTest is among the build packages because configuring the project looks for it.
packages=(cmake g++ make pkg-config libpng-dev libsdl2-dev libgpiod-dev unifont googletest libgtest-dev)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libbenchmark-dev xvfb xdotool imagemagick tmux sigrok-cli)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -ne 0 ]] && as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
