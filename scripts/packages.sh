# Debian packages the project builds, tests and runs with. Sourced by ./run,
# ./test, scripts/windows-check.sh and scripts/package-check.sh (and by
# bench/peer/compare.sh, which only reads missing_packages):
# `ensure_packages [PACKAGE…]` installs the missing ones (by default the list
# below) with apt-get when running as root, and otherwise prints the one line
# to run and fails.

# help2man writes the programs' manual pages at build time; the programs
# quiet ALSA's library, which SDL uses, through its own header; libsamplerate
# converts the renderer's frames to the 48 kHz Ogg Opus is written at;
# ncurses draws the live player's terminal view, and its end-to-end tests
# drive it in tmux.
VELLAMORN_PACKAGES=(
  cmake ninja-build g++ pkg-config help2man
  libsdl2-dev libasound2-dev libsndfile1-dev libsamplerate0-dev libebur128-dev libcli11-dev libncurses-dev
  libgtest-dev libgmock-dev libbenchmark-dev tmux
)

# Making and checking the Debian package: dpkg-shlibdeps (dpkg-dev) and file
# find the runtime libraries' packages for CPack; man shows a manual page;
# xz gives the song programs' compressed sizes.
VELLAMORN_PACKAGING_PACKAGES=(dpkg-dev file man-db xz-utils)

# The peer comparison (bench/peer/compare.sh) only, never the build or the
# tests: Csound plays the same workload as the yardstick, and GNU time reads
# each run's CPU time.
VELLAMORN_PEER_PACKAGES=(csound time)

missing_packages() {
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
      printf '%s\n' "$pkg"
    fi
  done
}

ensure_packages() {
  local missing
  if [ $# -eq 0 ]; then set -- "${VELLAMORN_PACKAGES[@]}"; fi
  missing=$(missing_packages "$@" | tr '\n' ' ')
  missing=${missing% }
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y $missing" >&2
    return 1
  fi
  echo "Installing Debian packages: $missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq $missing >/dev/null
}
