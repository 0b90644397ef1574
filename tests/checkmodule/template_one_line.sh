#!/bin/sh
# Builds the module template with the one x86_64-w64-mingw32-gcc line of its README, as written,
# in a copy of the template laid out like the source tree (the guide gives the same line and the
# same source); then checks the DLL's ordinal-1 export and runs velbrix-cli check-module on it
# under Wine. Arguments: source root, work folder, cli.
set -eu
root=$1 work=$2 cli=$3
line=$(grep '^x86_64-w64-mingw32-gcc ' "$root/examples/module-template/README.md")
[ "$(printf '%s\n' "$line" | wc -l)" = 1 ] || { echo "want one gcc line in the README"; exit 1; }
grep -qxF "$line" "$root/docs/modules.md" || { echo "docs/modules.md gives another gcc line"; exit 1; }
# The guide's worked example is the template's source, word for word.
awk '/^## Worked example/{on=1} on' "$root/docs/modules.md" | sed -n '/^```c$/,/^```$/p' | sed '1d;$d' \
  > "$work.example.c"
cmp "$work.example.c" "$root/examples/module-template/greyscale.c" || {
  echo "docs/modules.md's worked example differs from greyscale.c"; exit 1; }
rm -rf "$work"
mkdir -p "$work/examples" "$work/pluginhost"
cp -r "$root/examples/module-template" "$work/examples/"
cp "$root/pluginhost/velbrix_plugin.h" "$work/pluginhost/"
cd "$work/examples/module-template"
rm -rf build ./*.vxm
echo "+ $line"
sh -c "$line"
exports=$(x86_64-w64-mingw32-objdump -p greyscale.vxm)
printf '%s\n' "$exports" | grep -q '\[   0\] +base\[   1\]' &&
  printf '%s\n' "$exports" | grep -q '\[   0\] QueryModule' || {
  echo "QueryModule is not export ordinal 1"; exit 1; }
wine "$cli" check-module greyscale.vxm
