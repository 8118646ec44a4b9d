#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libqt6network6 libqt6dbus6
  libpugixml-dev libdeflate-dev libopenjp2-7-dev zlib1g-dev libjpeg62-turbo-dev libwebp-dev libheif-dev libde265-dev libtiff-dev libjxl-dev libgif-dev
  libexiv2-dev libavif-dev liblcms2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy gcovr
  xvfb xauth desktop-file-utils libglib2.0-bin
  dpkg-dev file
  fonts-dejavu-core fonts-droid-fallback fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
