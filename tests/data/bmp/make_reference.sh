#!/usr/bin/env bash
# Regenerates the reference bitmaps from the 24-bit sample with ImageMagick, an independent
# writer, and each file's expected pixels as ImageMagick decodes them (binary PPM beside it).
# Usage: tests/data/bmp/make_reference.sh   (needs the real /usr/bin/convert)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../samples/sample24.bmp"
cd "$here"
rm -f ./*.bmp ./*.ppm
im() { /usr/bin/convert "$src" "$@"; }
# ImageMagick's RLE8 runs fill each row up to its 4-byte padding, past the right edge when the
# width is not a multiple of 4: such files are refused, so the accepted ones use widths 36 and 40.
im -crop 36x23+10+12 +repage -colors 200 -type palette -compress RLE BMP3:rle8.bmp
im -crop 40x23+10+12 +repage -colors 14 -type palette -compress RLE BMP3:rle8_14colours.bmp
im -crop 29x17+20+5 +repage -colors 16 -type palette BMP3:pal4.bmp
im -crop 29x17+20+5 +repage -monochrome BMP3:mono.bmp
im -crop 29x17+20+5 +repage BMP2:os2_24.bmp
im -crop 29x17+20+5 +repage -colors 100 -type palette BMP2:os2_8.bmp
im -crop 31x19+3+3 +repage BMP:v5_24.bmp
for f in *.bmp; do /usr/bin/convert "$f" -depth 8 "ppm:${f%.bmp}.ppm"; done
im -crop 37x5+10+12 +repage -colors 20 -type palette -compress RLE BMP3:refused_rle8_past_edge.bmp
