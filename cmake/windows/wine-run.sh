#!/bin/sh
# Runs a Windows program under Wine in the build tree's own prefix: quietly (no Wine debug
# channels), without a display, and without the Mono and Gecko installers that a new prefix
# would otherwise offer. The script ends when the prefix's Wine server has ended too, so that
# nothing of the run outlives it; its exit status is the program's, or 1 when the program left
# something running in the prefix (wine-end.sh lists it).
#
# Wine links the prefix user's Desktop, Documents, Downloads, ... to folders of $HOME when it
# makes the prefix, and its menu builder writes into $HOME: both get a home beside the prefix,
# so that no test reads or writes the real user's files.
#
# usage: wine-run.sh <wine> <wineserver> <prefix> <program> [argument...]
set -eu
wine=$1
wineserver=$2
prefix=$3
shift 3
mkdir -p "$prefix.home"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" HOME="$prefix.home" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" "$wine" "$@" || status=$?
"$(dirname "$0")/wine-end.sh" "$wineserver" "$prefix" || [ "$status" -ne 0 ] || status=1
exit "$status"
