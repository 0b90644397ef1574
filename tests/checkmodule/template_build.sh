#!/bin/sh
# Builds the module template in TEMPLATE-DIR with the lines its README.md prints, exactly as
# printed, and runs check-module on each result: the one compiler line, and with --cmake the
# CMake lines as well. KIND is windows-x64 (MinGW-w64; the DLL must export QueryModule at ordinal
# 1) or native (an ELF object exporting QueryModule). The words after -- run velbrix-cli.
# Usage: template_build.sh TEMPLATE-DIR KIND [--cmake] -- CLI-COMMAND...
set -eu
dir=$1 kind=$2; shift 2
cmake_too=no
[ "${1:-}" = --cmake ] && { cmake_too=yes; shift; }
[ "${1:-}" = -- ] || { echo "usage: $0 TEMPLATE-DIR KIND [--cmake] -- CLI-COMMAND..."; exit 2; }
shift
fail() { echo "template build: FAILED: $*" >&2; exit 1; }
cd "$dir"
readme=$(sed 's/\r$//' README.md)
# printed PATTERN: the one README line that matches.
printed() {
  line=$(printf '%s\n' "$readme" | grep -e "$1") || fail "README.md prints no line like '$1'"
  [ "$(printf '%s\n' "$line" | wc -l)" = 1 ] || fail "README.md prints several lines like '$1'"
  printf '%s\n' "$line"
}
run() { echo "+ $1" >&2; sh -c "$1" || fail "the README's line failed: $1"; }
# exports FILE: QueryModule where this kind of host looks for it.
exports() {
  if [ "$kind" = windows-x64 ]; then
    table=$(x86_64-w64-mingw32-objdump -p "$1")
    printf '%s\n' "$table" | grep -q '\[   0\] +base\[   1\]' &&
      printf '%s\n' "$table" | grep -q '\[   0\] QueryModule' || fail "$1: QueryModule is not export ordinal 1"
  else
    nm -D --defined-only "$1" | grep -q ' T QueryModule$' || fail "$1 does not export QueryModule"
  fi
}
# check FILE CLI-COMMAND...
check() {
  m=$1; shift
  echo "+ check-module $m"
  "$@" check-module "$m" || fail "check-module $m found faults"
}

rm -rf build greyscale.vxm
case $kind in
windows-x64) run "$(printed '^x86_64-w64-mingw32-gcc ')" ;;
native) run "$(printed '^gcc ')" ;;
*) fail "unknown kind $kind" ;;
esac
exports greyscale.vxm
check greyscale.vxm "$@"
if [ $cmake_too = yes ]; then
  if [ "$kind" = windows-x64 ]; then
    run "$(printed '^cmake -S \. -B build .*CMAKE_SYSTEM_NAME=Windows.*x86_64-w64-mingw32-gcc')" >/dev/null
  else
    run "$(printed '^cmake -S \. -B build$')" >/dev/null
  fi
  run "$(printed '^cmake --build build$')" >/dev/null
  exports build/greyscale.vxm
  check build/greyscale.vxm "$@"
fi
