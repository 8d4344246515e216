#!/usr/bin/env bash
# Installs everything the build, the tests, the demo and the operator kit need (Debian 12).
# Idempotent: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  # build, and the Debian packages (dpkg-shlibdeps finds their dependencies; it needs file)
  cmake g++ make pkg-config clang-format dpkg-dev file
  # the second build (without Qt) reuses the first's objects through it
  ccache
  # engine and tools
  libcurl4-openssl-dev libssl-dev libbz2-dev libpugixml-dev libicu-dev libpng-dev bzip2 openssl
  libzstd-dev zstd
  # window
  qt6-base-dev qt6-webengine-dev qt6-wayland libgl-dev fonts-crosextra-caladea fonts-dejavu-core
  # tests (clang and its runtime build the fuzz targets)
  libgtest-dev googletest xvfb xauth xcompmgr imagemagick curl dbus-daemon util-linux
  locales weston xwayland
  clang-14 libclang-rt-14-dev
  # update server
  php-cli php-bz2 php-fpm nginx-light
  # brandsmith --installer: the Windows players' setup program
  nsis
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
