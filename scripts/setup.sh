#!/usr/bin/env bash
# Installs every Debian package that building, testing and running VestrelEdit needs.
# Idempotent: asks dpkg first and returns at once when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  libtbb-dev libbz2-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev
  xvfb xauth xdotool libx11-dev stress-ng openbox valgrind
  clang libclang-rt-14-dev lld
  imagemagick libjpeg-turbo-progs pngcheck bzip2
  libxml2-utils python3 libpugixml-dev
  libtinyobjloader-dev libassimp-dev
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
