# The Windows cross-build with MinGW-w64 in build-windows/, shared by
# scripts/windows-check.sh (everything, to test under wine) and
# scripts/package-check.sh (the Windows player the package carries), so that
# one configures what the other builds on. Sourced after scripts/packages.sh:
# `windows_build [TARGET…]` builds the named targets (all by default).
VELLAMORN_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 googletest cmake ninja-build libcli11-dev)

windows_build() {
  ensure_packages "${VELLAMORN_WINDOWS_PACKAGES[@]}"
  # The song compiler runs on this machine to generate the player's tables.
  cmake --preset release >/dev/null
  cmake --build --preset release --target vellamorn-songc >/dev/null
  cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELLAMORN_BENCH=OFF \
    -DVELLAMORN_HOST_SONGC="$PWD/build/vellamorn-songc" >/dev/null
  if [ $# -eq 0 ]; then
    cmake --build build-windows -j "$(nproc)"
  else
    cmake --build build-windows -j "$(nproc)" --target "$@"
  fi
}
