#!/usr/bin/env bash
# Installs what is missing, builds the Debian package (Release, with Debian's hardening flags,
# stripped; no tests) and leaves it as build/lumitakt_VERSION_amd64.deb. With --arch arm64 on
# an x86 machine it cross-builds the arm64 package with the aarch64 toolchain and leaves it as
# build-aarch64/lumitakt_VERSION_arm64.deb, its dependencies read from the arm64 libraries.
set -euo pipefail
cd "$(dirname "$0")/.."

native=$(dpkg --print-architecture)
arch=$native
while (($# > 0)); do
  case "$1" in
    --arch)
      arch=${2:-}
      shift 2 || true
      ;;
    *)
      arch=
      shift
      ;;
  esac
  if [[ $arch != "$native" && $arch != arm64 ]]; then
    echo "usage: package.sh [--arch $native|arm64]" >&2
    exit 2
  fi
done

strict=OFF
[[ "${CI:-}" == "true" ]] && strict=ON
jobs=$(nproc)
configure_args=()
if [[ $arch == "$native" ]]; then
  bash scripts/install-dependencies.sh --package
  build="build-package"
  out=build
else
  bash scripts/install-dependencies.sh --package --aarch64
  source scripts/aarch64-cross.sh
  aarch64_host_tools "$jobs" >/dev/null
  configure_args=("${aarch64_cmake_args[@]}")
  build=build-package-$arch
  out="build-aarch64"
fi

# Debian's hardening (stack protector, fortified functions, full RELRO, bind now) for the
# package's architecture, given on every configure so that the cache never holds flags from
# somewhere else.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { DEB_HOST_ARCH=$arch dpkg-buildflags --get "$1"; }
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
ldflags=$(flags LDFLAGS)

cmake -S . -B "$build" "${configure_args[@]}" -DCMAKE_BUILD_TYPE=Release -DLUMITAKT_TESTS=OFF \
  -DLUMITAKT_WERROR="$strict" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)

package=$(echo "$build"/lumitakt_*_"$arch".deb)
mkdir -p "$out"
rm -f "$out"/lumitakt_*_"$arch".deb # one package there, so that a glob names it
cp "$package" "$out"/
echo "$out/$(basename "$package")"
