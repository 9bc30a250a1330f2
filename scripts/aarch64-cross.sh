# Sourced by the scripts that cross-build for aarch64: builds the font generator for this
# machine (the build runs it here) and sets aarch64_cmake_args, the configure arguments that
# cross-build with Debian's g++-aarch64-linux-gnu and the arm64 multiarch libraries.
aarch64_host_tools() {
  local jobs=$1
  cmake -S tools/font_generator -B build-aarch64/host-font-generator >/dev/null
  cmake --build build-aarch64/host-font-generator -j"$jobs"
  aarch64_cmake_args=(--no-warn-unused-cli
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
    -DLUMITAKT_HOST_FONT_GENERATOR="$PWD/build-aarch64/host-font-generator/make_cp852_font")
}
