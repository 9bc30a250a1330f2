#!/usr/bin/env bash
# Installs what is missing, builds the Debian package in build-package/ (Release, with
# Debian's hardening flags, stripped; no tests) and leaves it as build/lumitakt_VERSION_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh --package

strict=OFF
[[ "${CI:-}" == "true" ]] && strict=ON
# Debian's hardening (stack protector, fortified functions, full RELRO, bind now), given on
# every configure so that the cache never holds flags from somewhere else.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

build=build-package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMITAKT_TESTS=OFF \
  -DLUMITAKT_WERROR="$strict" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)

package=$(echo "$build"/lumitakt_*.deb)
mkdir -p build
rm -f build/lumitakt_*.deb  # one package there, so that ./build/lumitakt_*_amd64.deb names it
cp "$package" build/
echo "build/$(basename "$package")"
