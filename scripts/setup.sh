# Shared set-up of the two commands: makes sure the Debian packages are there, then configures.
# Sourced by scripts/run and scripts/test, which set PACKAGES first.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# How many jobs the builds and the tests run at once: JOBS where it is set (a shared machine),
# else every core.
jobs=${JOBS:-$(nproc)}
case $jobs in '' | *[!0-9]* | 0) echo "JOBS must be a whole number of jobs, at least 1 (it is '$jobs')" >&2; exit 2 ;; esac

# The packages every build needs (SDL2, PulseAudio's and PipeWire's clients, FFTW for the
# receiver's passband, libsndfile and libsamplerate for a signal from outside), and those that a
# build with the tests and the benchmarks needs beside them.
BUILD_PACKAGES="cmake g++ ninja-build pkg-config libsdl2-dev libpulse-dev libpipewire-0.3-dev libfftw3-dev libsndfile1-dev libsamplerate0-dev"
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev"

missing_packages() {
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      printf '%s ' "$package"
    fi
  done
}

ensure_packages() {
  local missing
  missing=$(missing_packages "$@")
  [ -z "$missing" ] && return 0
  local line="apt-get install -y --no-install-recommends $missing"
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing. Install them, then run this again:" >&2
    echo "  sudo apt-get update && sudo $line" >&2
    exit 1
  fi
  echo "Installing: $missing" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >&2
}

# configure_and_build DIR BUILD_TYPE [cmake options...]; BUILD_TARGET, when set, builds only those targets
configure_and_build() {
  local dir=$1 type=$2
  shift 2
  cmake -S "$top" -B "$top/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$top/$dir" --parallel "$jobs" ${BUILD_TARGET:+--target $BUILD_TARGET}
}
