#!/usr/bin/env bash
# Writes the pictures that test_shell loads through the window: one 24x16 picture of four
# quadrants (red, green / blue, white) in each kind and variant. Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")"
q=$(mktemp --suffix=.png)
trap 'rm -f "$q"' EXIT
convert -size 24x16 xc:white -fill '#ff0000' -draw "rectangle 0,0 11,7" \
  -fill '#00ff00' -draw "rectangle 12,0 23,7" -fill '#0000ff' -draw "rectangle 0,8 11,15" "$q"
convert "$q" -type TrueColor PNG24:quad_rgb.png
convert "$q" -interlace PNG -type TrueColor PNG24:quad_interlaced.png
convert "$q" -colors 4 -type Palette PNG8:quad_pal.png
convert "$q" -colors 4 -type Palette -define png:bit-depth=4 -define png:color-type=3 PNG8:quad_pal4.png
convert "$q" -colorspace Gray -type Grayscale PNG:quad_grey.png
convert "$q" GIF:quad.gif
convert "$q" -interlace GIF GIF:quad_interlaced.gif
convert "$q" -quality 95 -sampling-factor 1x1 JPEG:quad.jpg
convert "$q" -colorspace Gray -quality 95 JPEG:quad_grey.jpg
convert "$q" -type Palette -compress RLE BMP3:quad_rle8.bmp
convert "$q" -type TrueColor BMP2:quad_os2.bmp
