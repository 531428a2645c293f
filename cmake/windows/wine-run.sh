#!/bin/sh
# Runs a Windows program under Wine in the build tree's own prefix: quietly (no Wine debug
# channels), without a display, and without the Mono and Gecko installers that a new prefix
# would otherwise offer. The program's exit status is the script's.
#
# usage: wine-run.sh <wine> <prefix> <program> [argument...]
set -eu
wine=$1
export WINEPREFIX="$2"
shift 2
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
exec "$wine" "$@"
