#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Does nothing when they are all present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format
    qtbase5-dev qtpositioning5-dev libqt5svg5-dev qttools5-dev qttools5-dev-tools
    libfreeimage-dev libfreeimageplus-dev libtiff-dev libmatio-dev zlib1g-dev
    libxxhash-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    python3 python3-numpy python3-scipy python3-pil python3-tifffile python3-skimage
    python3-opencv
    libimage-exiftool-perl libxml2-utils
    fonts-paratype xvfb xauth xdotool
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
