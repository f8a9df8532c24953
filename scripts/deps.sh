# Debian packages the build and the tests need; sourced by ./test, ./run, ./benchmark and CI.

# The parallel jobs of every build and test run: JOBS, else the number of cores.
BELLTIDE_JOBS=${JOBS:-$(nproc)}
BELLTIDE_PACKAGES=(
  build-essential cmake pkg-config clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libsdl2-dev libfreetype-dev libfontconfig1-dev fonts-dejavu-core fonts-dejavu-extra
  libpng-dev liblitehtml-dev libical-dev libabsl-dev tzdata python3 xvfb xauth
  strace python3-matplotlib groff-base
  libpulse-dev pulseaudio pulseaudio-utils
)

belltide_install_deps() {
  local missing=()
  for p in "${BELLTIDE_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}
