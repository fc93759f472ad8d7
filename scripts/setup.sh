#!/usr/bin/env bash
# Installs what the build and the test suite need; safe to run again and again.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang lld libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libbrotli-dev libudev-dev libwoff-dev
  libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth x11-utils imagemagick librsvg2-bin
  openbox xdotool
  libmodbus-dev mbpoll socat
  python3-pymodbus python3-serial python3-serial-asyncio
  python3-fonttools python3-brotli
  nodejs npm
  desktop-file-utils appstream dpkg-dev
  fonts-noto-cjk
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  # nodejs/npm may come from elsewhere on a machine that already has node
  if [[ $p == nodejs || $p == npm ]]; then
    command -v "${p/nodejs/node}" >/dev/null 2>&1 && continue
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The operator interface: installed from the committed lock file only.
if [[ -f ui/package-lock.json ]]; then
  stamp=ui/node_modules/.ostrada-lock
  if [[ ! -f $stamp ]] || ! cmp -s ui/package-lock.json "$stamp"; then
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
    cp ui/package-lock.json "$stamp"
  fi
fi
