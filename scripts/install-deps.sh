#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing velbrix; skips what is there.
set -euo pipefail
packages=(cmake make g++ clang libclang-rt-14-dev googletest
  mingw-w64 libz-mingw-w64-dev zlib1g-dev wine xvfb xauth
  libjpeg62-turbo-dev libpng-dev libgif-dev libstb-dev imagemagick xdotool pngquant
  gcc-arm-none-eabi libmgba-dev cc65 sdcc libretro-bsnes-mercury-accuracy
  libretro-gambatte retroarch-dev
  zip unzip python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
