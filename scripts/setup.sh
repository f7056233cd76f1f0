#!/usr/bin/env bash
# Installs the Debian packages the build needs (only the missing ones), then configures and builds.
# Idempotent: with everything present it only runs an incremental build.
#   scripts/setup.sh              build into build/
#   BUILD_DIR=dir SANITIZE=1 scripts/setup.sh   AddressSanitizer + UBSan build into dir
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ ninja-build pkg-config qt6-base-dev qt6-svg-dev qt6-charts-dev libqt6opengl6-dev qt6-image-formats-plugins
  libsqlite3-dev libsqlitecpp-dev libpq-dev postgresql-15 openssl libxlsxwriter-dev libsodium-dev libzip-dev zlib1g-dev zip
  qt6-l10n-tools qt6-tools-dev
  xvfb xdotool imagemagick unzip libgl-dev poppler-utils)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=${BUILD_DIR:-build}
args=(-G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo})
[ "${CI:-}" = "true" ] && args+=(-DTAVO_WERROR=ON)
[ -n "${SANITIZE:-}" ] && args+=(-DTAVO_SANITIZE=ON)
cmake -S . -B "$build_dir" "${args[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
