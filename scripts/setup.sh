#!/usr/bin/env bash
# Installs the build and run-time stack; a machine that has it all is left alone.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
  qt6-charts-dev libqt6opengl6-dev libgl-dev
  qt6-serialport-dev qt6-multimedia-dev
  libjpeg-dev zlib1g-dev
  libxlsxwriter-dev libfreexl-dev libquazip1-qt6-dev libshp-dev
  libzint-dev libqrencode-dev libsimpleini-dev libsodium-dev libsqlite3-dev libpq-dev
  postgresql
  fonts-noto-cjk qt6-translations-l10n
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  poppler-utils python3-xlwt
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
