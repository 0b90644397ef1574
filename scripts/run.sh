#!/usr/bin/env bash
# Installs what is missing, builds everything and starts velbrix.exe under Wine, optionally with
# an image. Without a display it runs on a virtual one, saves build/screenshot.png (or $VX_SHOT)
# and ends it. Usage: scripts/run.sh [image]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

image=${1:-}
if [ -z "$image" ] && [ -f "$root/tests/data/samples/sample24.bmp" ]; then
  image=$root/tests/data/samples/sample24.bmp
fi
# The command-line companion on the same picture: the sample module's raw 16-bit words.
if [ -n "$image" ]; then
  echo "velbrix-cli convert $image -> $root/build/$(basename "${image%.*}").bin"
  "$root/build/native/bin/velbrix-cli" convert "$image" -o "$root/build/$(basename "${image%.*}").bin" || true
fi

args=()
if [ -n "$image" ]; then
  # Wine sees the Unix file system as drive Z:.
  image=$(cd "$(dirname "$image")" && pwd)/$(basename "$image")
  args=("Z:${image//\//\\}")
fi

. "$root/scripts/wine-env.sh"
exe="$root/build/windows-x64/bin/velbrix.exe"

if [ -n "${DISPLAY:-}" ]; then
  exec wine "$exe" "${args[@]}"
fi

# No display: a virtual one, a screenshot once the window has shown, then the program is ended.
shot=${VX_SHOT:-$root/build/screenshot.png}
export VX_EXE="$exe" VX_SHOT="$shot"
# A display number of its own, away from others that tests on this machine may be starting.
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24" "$root/scripts/screenshot.sh" wine "$VX_EXE" "${args[@]}"
echo "screenshot saved: $shot"
