#!/usr/bin/env bash
# Installs everything Orvalis needs to build, run and test on Debian. Idempotent: packages that
# are already present are skipped, and `npm ci` only runs when the lock file changed.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  qt6-websockets-dev qt6-httpserver-dev qtkeychain-qt6-dev
  nlohmann-json3-dev libsqlite3-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs npm
  chromium xvfb xauth x11-utils imagemagick
  fonts-noto-cjk fonts-noto-color-emoji
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm may come from outside Debian's packages on a developer machine; that is fine.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Front-end dependencies, re-installed only when the lock file is newer than the last install.
if [ -f ui/package-lock.json ]; then
  stamp=ui/node_modules/.orvalis-ci-stamp
  if [ ! -f "$stamp" ] || [ ui/package-lock.json -nt "$stamp" ]; then
    (cd ui && npm ci --no-audit --no-fund)
    touch "$stamp"
  fi
fi
