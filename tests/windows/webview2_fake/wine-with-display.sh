#!/bin/sh
# Runs a Windows program under Wine, as cmake/windows/wine-run.sh does, but on an X display of
# its own (Xvfb on a free display number), for programs that make windows. The display ends
# with the program and the prefix's Wine server; the program's exit status is the script's.
#
# usage: wine-with-display.sh <wine> <wineserver> <prefix> <program> [argument...]
set -eu
wine=$1
wineserver=$2
export WINEPREFIX="$3"
export HOME="$3.home"
shift 3
mkdir -p "$HOME"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY

fifo=$(mktemp -u)
mkfifo "$fifo"
# The display server is no process of the prefix.
env -u WINEPREFIX Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb=$!
read -r number <"$fifo"
rm -f "$fifo"
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=":$number"
# The prefix's desktop takes the display of the program that starts it: begin with none running.
"$wineserver" -w
status=0
"$wine" "$@" || status=$?
# The display goes once the prefix's Wine server and its processes have ended, and nothing of
# the run is left: wine-end.sh fails the run, listing it, when the program left something.
"$(dirname "$0")/../../../cmake/windows/wine-end.sh" "$wineserver" "$WINEPREFIX" ||
  [ "$status" -ne 0 ] || status=1
exit "$status"
