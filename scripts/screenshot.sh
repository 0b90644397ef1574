#!/usr/bin/env bash
# On a (virtual) display: starts the given command, waits for velbrix's main window, saves a
# screenshot of the whole screen to $VX_SHOT and ends the command and the Wine server.
# Usage (under xvfb-run): VX_SHOT=shot.png scripts/screenshot.sh wine velbrix.exe [picture]
set -u
# Wine's desktop process serves every program of a prefix on the display it was started with;
# one left from earlier programs (a display since gone, or none) would take this program with
# it. Let the prefix's processes end first, so this one starts its own on this display.
wineserver -w
"$@" & pid=$!
# The window's title starts with "velbrix". On a prepared prefix it shows within seconds; the
# wait is bounded (VX_WINDOW_WAIT seconds) so that a start stuck behind Wine's set-up shows as such.
for _ in $(seq 1 $((2 * ${VX_WINDOW_WAIT:-20}))); do
  xdotool search --onlyvisible --name '^velbrix' >/dev/null 2>&1 && break
  sleep 0.5
done
kill -0 "$pid" 2>/dev/null || echo "screenshot: the program ended before the screenshot" >&2
sleep "${VX_RUN_WAIT:-2}" # the first paint of the strip and the panel
# The virtual pointer starts over the picture; park it in a corner so the panel shows the size.
xdotool mousemove 0 0 && sleep 1
import -window root "$VX_SHOT"
kill "$pid" 2>/dev/null
wineserver -k 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
