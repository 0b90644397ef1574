#!/usr/bin/env bash
# On a (virtual) display: starts the given command, waits for velbrix's main window, saves a
# screenshot of the whole screen to $VX_SHOT and ends the command and the Wine server.
# Usage (under xvfb-run): VX_SHOT=shot.png scripts/screenshot.sh wine velbrix.exe [picture]
set -u
log=$(mktemp "${TMPDIR:-/tmp}/velbrix-shot.XXXXXX")
trap 'rm -f "$log"' EXIT

# Starts the command and waits for its window: 0 once it shows, 1 if the program ended first
# (its exit code and Wine's error lines are printed), 2 if it is still starting after the wait.
start_and_wait() {
  # Wine's desktop process serves every program of a prefix on the display it was started with;
  # one left from earlier programs (a display since gone, or none) would take this program with
  # it. Let the prefix's processes end first, so this one starts its own on this display.
  wineserver -w
  WINEDEBUG=err+all,fixme-all "$@" 2>"$log" &
  pid=$!
  # The window's title starts with "velbrix". On a prepared prefix it shows within seconds; the
  # wait is bounded (VX_WINDOW_WAIT seconds) so that a start stuck behind Wine's set-up shows.
  for _ in $(seq 1 $((2 * ${VX_WINDOW_WAIT:-20}))); do
    xdotool search --onlyvisible --name '^velbrix' >/dev/null 2>&1 && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      echo "screenshot: the program ended before its window showed (exit code $?)" >&2
      tail -n 20 "$log" >&2
      return 1
    fi
    sleep 0.5
  done
  return 2
}

# A program that ended before any window showed is started once more, and that is said above:
# under a loaded machine Wine's first start on a new display has been seen to end early.
start_and_wait "$@"
if [ $? -eq 1 ]; then
  wineserver -k 2>/dev/null
  echo "screenshot: starting it a second time" >&2
  start_and_wait "$@"
fi
sleep "${VX_RUN_WAIT:-2}" # the first paint of the strip and the panel
# The virtual pointer starts over the picture; park it in a corner so the panel shows the size.
xdotool mousemove 0 0 && sleep 1
import -window root "$VX_SHOT"
kill "$pid" 2>/dev/null
wineserver -k 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
