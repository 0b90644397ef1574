#!/usr/bin/env bash
# Builds optimised release trees (no sanitizers) and writes the packages to dist/:
# velbrix-VERSION-windows-x64.zip, -windows-x86.zip, -linux-x64.tar.gz and SHA256SUMS over them.
# Reuses build/windows-x64 and build/windows-x86 when they are such trees (scripts/build.sh makes
# them so); otherwise, and for Linux, it configures trees of its own under build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
version=$(sed -n 's/^project(velbrix VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
dist=$root/dist
stage=$root/build/package-stage

# An optimised tree without sanitizers, as its cache says.
is_release_tree() {
  local cache=$1/CMakeCache.txt
  [ -f "$cache" ] && grep -q '^CMAKE_BUILD_TYPE:[A-Z]*=Release$' "$cache" &&
    ! grep -q '^VX_SANITIZE:BOOL=ON$' "$cache"
}

# release_tree NAME CMAKE-ARGS...: builds and prints the tree to package from.
release_tree() {
  local name=$1 dir=$root/build/$1; shift
  is_release_tree "$dir" || dir=$root/build/package-$name
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVX_SANITIZE=OFF -DVX_TESTS=OFF \
      "$@" >/dev/null
  fi
  is_release_tree "$dir" || { echo "$dir is not an optimised build" >&2; exit 1; }
  cmake --build "$dir" -j "$jobs" >&2
  echo "$dir"
}

# Text files for the package: the version filled in, Windows line ends on Windows.
put_text() { # source target crlf
  sed "s/@VERSION@/$version/g" "$1" >"$2"
  [ "$3" = crlf ] && sed -i 's/\r*$/\r/' "$2"
  return 0
}

# fill DIR TREE KIND(windows-x64|windows-x86|linux-x64) STRIP
fill() {
  local dir=$1 tree=$2 kind=$3 strip=$4 eol=lf exe=""
  [[ $kind == windows-* ]] && eol=crlf exe=.exe
  mkdir -p "$dir/sdk"
  for f in "velbrix$exe" "velbrix-cli$exe"; do
    [ -f "$tree/bin/$f" ] && cp "$tree/bin/$f" "$dir/"
  done
  # Every module the tree built: new ones land in the package without a change here.
  cp "$tree"/bin/*.vxm "$dir/"
  # Release builds carry symbol tables; the export tables and dynamic symbols stay.
  for f in "$dir"/*; do
    [ -f "$f" ] && [[ $f != *.txt ]] && "$strip" --strip-unneeded "$f"
  done
  put_text "$root/docs/user-guide.txt" "$dir/README.txt" $eol
  put_text "$root/LICENSE" "$dir/LICENSE.txt" $eol
  # The SDK is examples/ as the sources hold it (its link to the plug-in header followed), so
  # the lines the template prints work the same in both, and the guide beside it.
  cp -rL "$root/examples/." "$dir/sdk/"
  put_text "$root/docs/modules.md" "$dir/sdk/modules.md" $eol
  return 0
}

# zip and tar with sorted names and fixed times, so the same build packs to the same bytes.
pack() { # kind
  local name=velbrix-$version-$1
  find "$stage/$name" -exec touch -h -d "@$stamp" {} +
  rm -f "$dist/$name".*
  if [[ $1 == windows-* ]]; then
    (cd "$stage" && find "$name" | LC_ALL=C sort | zip -q -X -9 "$dist/$name.zip" -@)
  else
    tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$dist/$name.tar.gz" "$name"
  fi
}

# One time for every file and every Windows header (strip writes it there): the last commit's.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
stamp=$SOURCE_DATE_EPOCH
rm -rf "$stage"
mkdir -p "$dist" "$stage"
x64=$(release_tree windows-x64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake")
x86=$(release_tree windows-x86 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake")
linux=$(release_tree linux-x64)
fill "$stage/velbrix-$version-windows-x64" "$x64" windows-x64 x86_64-w64-mingw32-strip
fill "$stage/velbrix-$version-windows-x86" "$x86" windows-x86 i686-w64-mingw32-strip
fill "$stage/velbrix-$version-linux-x64" "$linux" linux-x64 strip
for kind in windows-x64 windows-x86 linux-x64; do pack $kind; done
(cd "$dist" && sha256sum "velbrix-$version-windows-x64.zip" "velbrix-$version-windows-x86.zip" \
  "velbrix-$version-linux-x64.tar.gz" >SHA256SUMS)
ls -l "$dist"
