#!/bin/sh
# The module template in the source tree, built by the compiler line its README prints, as
# printed, in a copy laid out like the sources (examples/velbrix_plugin.h is a link to the
# plug-in header, as the package's sdk folder holds the header above the template); then checked
# with check-module. The guide gives the same lines and the same source.
# Arguments: source root, work folder, KIND (windows-x64 or native), cli.
set -eu
root=$1 work=$2 kind=$3 cli=$4
readme=$root/examples/module-template/README.md guide=$root/docs/modules.md
# Every command line the README prints is in the guide, word for word.
sed -n '/^```sh$/,/^```$/p' "$readme" | grep -v '^```\|^#' | while IFS= read -r line; do
  grep -qxF "$line" "$guide" || { echo "docs/modules.md lacks the README's line: $line"; exit 1; }
done
# The guide's worked example is the template's source, word for word.
awk '/^## Worked example/{on=1} on' "$guide" | sed -n '/^```c$/,/^```$/p' | sed '1d;$d' \
  > "$work.example.c"
cmp "$work.example.c" "$root/examples/module-template/greyscale.c" || {
  echo "docs/modules.md's worked example differs from greyscale.c"; exit 1; }
rm -rf "$work"
mkdir -p "$work/pluginhost"
cp "$root/pluginhost/velbrix_plugin.h" "$work/pluginhost/"
cp -a "$root/examples" "$work/"
[ -L "$work/examples/velbrix_plugin.h" ] || { echo "examples/velbrix_plugin.h is no link"; exit 1; }
if [ "$kind" = windows-x64 ]; then
  exec sh "$root/tests/checkmodule/template_build.sh" "$work/examples/module-template" "$kind" -- wine "$cli"
fi
exec sh "$root/tests/checkmodule/template_build.sh" "$work/examples/module-template" "$kind" -- "$cli"
