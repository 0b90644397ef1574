#!/usr/bin/env bash
# Installs what is missing, builds everything and starts velbrix-cli on a sample picture.
# Usage: scripts/run.sh [image]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
image=${1:-$root/tests/data/samples/sample24.bmp}
"$root/build/native/bin/velbrix-cli" info "$image"
