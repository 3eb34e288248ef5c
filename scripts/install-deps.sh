#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Installs nothing when every package is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  libboost1.81-dev libsqlite3-dev sqlite3 nlohmann-json3-dev libssl-dev libcurl4-openssl-dev
  libcrypt-dev libtag1-dev libre2-dev libutf8proc-dev libfmt-dev libwebp-dev
  libgtest-dev libgmock-dev googletest
  ffmpeg media-types ca-certificates curl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
