# Sourced by every script that starts a Windows program: Wine's environment for velbrix, and the
# prefix prepared once before anything runs in it. Usage: . scripts/wine-env.sh [prefix]
# The prefix is $VX_WINEPREFIX if set, else the argument, else build/windows-x64/wineprefix.
# A fresh prefix is created with wineboot and waited for (wineserver -w): otherwise the first
# program shares the screen with Wine's "configuration is being updated" box for most of a minute.
vx_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${VX_WINEPREFIX:-${1:-$vx_root/build/windows-x64/wineprefix}}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Creates and finishes the prefix unless an earlier call did; concurrent callers (ctest -j) wait
# for the first one under a lock beside the prefix.
vx_prepare_wineprefix() {
  [ -f "$WINEPREFIX/.velbrix-ready" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.velbrix-ready" ]; then
      echo "preparing the Wine prefix $WINEPREFIX (once)" >&2
      wine wineboot --init >/dev/null 2>&1 || true
      wineserver -w
      [ -f "$WINEPREFIX/system.reg" ] && touch "$WINEPREFIX/.velbrix-ready"
    fi
  ) 9>"${WINEPREFIX%/}.lock"
  [ -f "$WINEPREFIX/.velbrix-ready" ] || { echo "could not prepare $WINEPREFIX" >&2; return 1; }
}
vx_prepare_wineprefix
