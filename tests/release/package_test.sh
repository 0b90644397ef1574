#!/usr/bin/env bash
# Unpacks the packages in dist/ as a user would and runs them. The x64 zip goes into a folder
# whose name holds a blank and non-ASCII letters; under Wine its velbrix-cli.exe lists every
# module's converters, converts to the same bytes as the native CLI, and its velbrix.exe shows a
# picture (checked on a screenshot). The Linux tarball runs natively in a clean folder. In each
# unpacked package the SDK's texts name only what the package holds, and the module template
# builds with the lines they print (and with its CMake build) and passes check-module.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(velbrix VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
work=$(mktemp -d "${TMPDIR:-/tmp}/velbrix-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: FAILED: $*" >&2; exit 1; }
samples=$root/tests/data/samples
. "$root/scripts/wine-env.sh"

winpath() { local p=$1; echo "Z:${p//\//\\}"; }
# The converter lines of a plugins listing, without numbers and line ends.
entries() { sed -e 's/\r$//' -e 's/^[0-9]*: //'; }

# unpack ARCHIVE INTO: the package's folder
unpack() {
  mkdir -p "$2"
  case $1 in
  *.zip) unzip -q "$1" -d "$2" ;;
  *) tar -xzf "$1" -C "$2" ;;
  esac
  local dir=("$2"/velbrix-*)
  echo "${dir[0]}"
}

# check_contents DIR EXE-SUFFIX: every file a package promises.
check_contents() {
  for f in "velbrix-cli$2" README.txt LICENSE.txt sdk/velbrix_plugin.h sdk/modules.md \
    sdk/module-template/README.md sdk/module-template/CMakeLists.txt \
    sdk/module-template/greyscale.c sdk/module-template/greyscale.def "velbrix plugin.vxm"; do
    [ -f "$1/$f" ] || fail "$(basename "$1") lacks $f"
  done
  [ -z "$2" ] || [ -f "$1/velbrix.exe" ] || fail "$(basename "$1") lacks velbrix.exe"
  grep -q "velbrix $version" "$1/README.txt" || fail "README.txt does not name version $version"
  grep -q "MIT" "$1/LICENSE.txt" || fail "LICENSE.txt is not the licence"
  # Folders that exist only in the sources.
  ! grep -rnE '(^|[^a-z])(pluginhost|examples|cmake|docs)/|\.\./\.\./pluginhost' "$1/sdk" "$1/README.txt" ||
    fail "$(basename "$1")'s texts name folders the package does not hold"
}

# sdk_builds DIR KIND RUN...: the template in the unpacked package built by its printed lines and
# its CMake build, each result checked by the package's velbrix-cli (RUN runs it).
sdk_builds() {
  local dir=$1 kind=$2; shift 2
  sh "$root/tests/checkmodule/template_build.sh" "$dir/sdk/module-template" "$kind" --cmake -- "$@" \
    >"$work/sdk-$kind.log" 2>&1 || { cat "$work/sdk-$kind.log"; fail "the SDK's template in $(basename "$dir")"; }
  echo "the SDK's template builds and passes check-module in $(basename "$dir") ($kind)"
}

# every_module_listed RUN DIR: each module alone beside the CLI lists converters, and the full
# listing holds them all. RUN is "wine" or "" (native).
every_module_listed() {
  local run=$1 dir=$2 cli all alone
  cli=$(cd "$dir" && ls velbrix-cli*)
  all=$($run "$dir/$cli" plugins | entries) || fail "$cli plugins failed in $dir"
  for module in "$dir"/*.vxm; do
    alone="$work/alone ü/$(basename "$module" .vxm)"
    mkdir -p "$alone" && cp "$dir/$cli" "$module" "$alone/"
    local own
    own=$($run "$alone/$cli" plugins | entries) || fail "$(basename "$module") alone: no converters"
    while IFS= read -r line; do
      grep -qxF "$line" <<<"$all" || fail "the listing in $dir lacks '$line' of $(basename "$module")"
    done <<<"$own"
    rm -rf "$alone"
  done
  echo "$all"
}

# The x64 zip under Wine.
x64=$(unpack "$root/dist/velbrix-$version-windows-x64.zip" "$work/velbrix ü日 test")
check_contents "$x64" .exe
[ "$(grep -c $'\r$' "$x64/README.txt")" = "$(wc -l <"$x64/README.txt")" ] ||
  fail "README.txt in the zip does not have Windows line ends"
win_list=$(every_module_listed wine "$x64")

# The x86 zip cannot run here: its files are there and are 32-bit x86 programs and modules.
x86=$(unpack "$root/dist/velbrix-$version-windows-x86.zip" "$work/x86")
check_contents "$x86" .exe
for f in "$x86"/*.exe "$x86"/*.vxm; do
  pe=$(od -An -tu4 -j60 -N4 "$f" | tr -d ' ')
  [ "$(od -An -tx2 -j$((pe + 4)) -N2 "$f" | tr -d ' ')" = 014c ] || fail "$f is not a 32-bit x86 file"
done

# The Linux tarball natively, in a clean folder.
linux=$(unpack "$root/dist/velbrix-$version-linux-x64.tar.gz" "$work/linux ü日 clean")
check_contents "$linux" ""
head -c 4 "$linux/velbrix plugin.vxm" | grep -q ELF || fail "the Linux module is no ELF shared object"
! nm -D "$linux/velbrix-cli" "$linux"/*.vxm 2>/dev/null | grep -q __asan_ ||
  fail "the Linux package is a sanitizer build"
linux_list=$(every_module_listed "" "$linux")
[ "$(sort <<<"$win_list")" = "$(sort <<<"$linux_list")" ] ||
  fail "the Windows and Linux packages list different converters"
"$linux/velbrix-cli" --version | grep -qx "velbrix-cli $version" || fail "velbrix-cli --version"

# Each converter that writes a file, on a 24-bit and a paletted picture, from inside each package
# folder: the Windows program does what the native one does, the same files with the same bytes,
# or the same refusal (a converter may refuse a picture, e.g. too many colours for a 4bpp tile)
# with nothing written.
same_files() { # package folder, other package folder, picture name
  local f
  for f in "$1/$3".*; do
    [ "$f" = "$1/$3.bmp" ] && continue
    cmp "$f" "$2/${f##*/}" || fail "'$line' on $3: Windows and Linux bytes of ${f##*/} differ"
  done
  [ "$(ls "$1" | grep -c "^$3\\.")" = "$(ls "$2" | grep -c "^$3\\.")" ] ||
    fail "'$line' on $3: Windows and Linux wrote different files"
}
n=0
while IFS= read -r line; do
  n=$((n + 1))
  [[ $line == *"[."*"]" ]] || continue
  ext=${line##*\[.}; ext=${ext%]}
  native_n=$(grep -nxF "$line" <<<"$linux_list" | cut -d: -f1)
  for case in "sample24 --key 255,0,255" "sample8 --key-index 0"; do
    set -- $case
    rm -f "$x64/$1".* "$linux/$1".*
    cp "$samples/$1.bmp" "$x64/$1.bmp" && cp "$samples/$1.bmp" "$linux/$1.bmp"
    win_status=0 linux_status=0
    wine "$x64/velbrix-cli.exe" convert "$(winpath "$x64/$1.bmp")" --plugin $n "$2" "$3" \
      >/dev/null 2>&1 || win_status=$?
    "$linux/velbrix-cli" convert "$linux/$1.bmp" --plugin "$native_n" "$2" "$3" \
      >/dev/null 2>&1 || linux_status=$?
    [ "$win_status" = "$linux_status" ] ||
      fail "'$line' on $1: exit status $win_status on Windows, $linux_status on Linux"
    case $win_status in
    0) [ -s "$x64/$1.$ext" ] || fail "velbrix-cli.exe wrote no $1.$ext" ;;
    1) [ ! -e "$x64/$1.$ext" ] || fail "'$line' refused $1 but left $1.$ext"
       echo "converter '$line' refuses $1 on both" ;;
    *) fail "velbrix-cli.exe convert $1 with '$line': exit status $win_status" ;;
    esac
    same_files "$x64" "$linux" "$1"
  done
  echo "converter '$line': the same result on Windows and Linux"
done <<<"$win_list"
# The packaged native CLI against the tested build, when there is one.
if [ -x "$root/build/native/bin/velbrix-cli" ]; then
  "$root/build/native/bin/velbrix-cli" convert "$samples/sample24.bmp" --key 255,0,255 -o "$work/tested.bin" >/dev/null
  "$linux/velbrix-cli" convert "$linux/sample24.bmp" --key 255,0,255 -o "$work/packaged.bin" >/dev/null
  cmp "$work/tested.bin" "$work/packaged.bin" || fail "the packaged CLI differs from the tested one"
fi

# The SDK inside each unpacked package: the Linux one natively, the x64 zip's with MinGW-w64 and
# its velbrix-cli.exe under Wine; the x86 zip's one line with the 32-bit compiler gives a 32-bit
# module. The template's check line, as printed, from its folder in the Linux package.
sdk_builds "$linux" native "$linux/velbrix-cli"
check_line=$(sed -n 's/\r$//; /^\.\.\/\.\.\/velbrix-cli check-module /p' "$linux/sdk/module-template/README.md")
[ -n "$check_line" ] || fail "the template's README prints no check-module line"
(cd "$linux/sdk/module-template" && sh -c "$check_line" >/dev/null) || fail "'$check_line' failed"
sdk_builds "$x64" windows-x64 wine "$x64/velbrix-cli.exe"
line32=$(sed -n 's/\r$//; s/^x86_64-w64-mingw32-gcc /i686-w64-mingw32-gcc /p' "$x86/sdk/module-template/README.md")
(cd "$x86/sdk/module-template" && sh -c "$line32") || fail "'$line32' failed in the x86 package"
pe=$(od -An -tu4 -j60 -N4 "$x86/sdk/module-template/greyscale.vxm" | tr -d ' ')
[ "$(od -An -tx2 -j$((pe + 4)) -N2 "$x86/sdk/module-template/greyscale.vxm" | tr -d ' ')" = 014c ] ||
  fail "the x86 SDK's line built no 32-bit module"

# velbrix.exe from the unpacked folder with a picture there: the screenshot shows it.
cp "$samples/sample24.bmp" "$x64/bild ü.bmp"
VX_SHOT="$work/shot.png" xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24" \
  "$root/scripts/screenshot.sh" wine "$x64/velbrix.exe" "$(winpath "$x64/bild ü.bmp")"
python3 "$root/tests/release/check_screenshot.py" "$work/shot.png" "$samples/sample24.bmp" ||
  { cp "$work/shot.png" "$root/build/package-test-shot.png"; fail "velbrix.exe did not show the picture (build/package-test-shot.png)"; }
echo "package test: passed"
