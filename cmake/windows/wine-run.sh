#!/bin/sh
# Runs a Windows program under Wine in the build tree's own prefix: quietly (no Wine debug
# channels), without a display, and without the Mono and Gecko installers that a new prefix
# would otherwise offer. The program's exit status is the script's.
#
# Wine links the prefix user's Desktop, Documents, Downloads, ... to folders of $HOME when it
# makes the prefix, and its menu builder writes into $HOME: both get a home beside the prefix,
# so that no test reads or writes the real user's files.
#
# usage: wine-run.sh <wine> <prefix> <program> [argument...]
set -eu
wine=$1
export WINEPREFIX="$2"
export HOME="$2.home"
mkdir -p "$HOME"
shift 2
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
exec "$wine" "$@"
