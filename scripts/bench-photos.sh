#!/usr/bin/env bash
# Prepares the photographs the colour-reduction benchmark runs on: colour photographs shipped as
# sample data in Debian's python3-skimage package (fetched as a package file, only its pictures
# unpacked), cropped to 240x160 and to 1024x1024 with ImageMagick. Usage: bench-photos.sh DIR
set -euo pipefail
out=$1
[ -f "$out/.ready" ] && exit 0
work=$(mktemp -d)
chmod 755 "$work" # the package download runs as a user of its own
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download python3-skimage >/dev/null)
dpkg-deb -x "$work"/python3-skimage_*.deb "$work/pkg"
data="$work/pkg/usr/lib/python3/dist-packages/skimage/data"
mkdir -p "$out"
for name in astronaut chelsea coffee motorcycle_left rocket retina hubble_deep_field ihc; do
  src=$(ls "$data/$name".* | head -n 1)
  convert "$src" -resize 240x160^ -gravity center -extent 240x160 -strip "PNG24:$out/$name-240x160.png"
done
for name in astronaut coffee motorcycle_left retina hubble_deep_field; do
  src=$(ls "$data/$name".* | head -n 1)
  convert "$src" -resize 1024x1024^ -gravity center -extent 1024x1024 -strip \
    "PNG24:$out/$name-1024x1024.png"
done
touch "$out/.ready"
