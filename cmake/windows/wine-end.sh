#!/bin/sh
# Waits for the Wine server of a prefix to end by itself, once a program run in the prefix has
# ended: the server then ends Wine's own processes (services.exe, winedevice.exe, the desktop's
# explorer.exe, ...) and itself, within seconds. Anything that keeps it running longer was left
# behind by the program: it is listed on stderr and killed, and the script fails.
#
# usage: wine-end.sh <wineserver> <prefix> [seconds]
set -u
# This script's own processes must not name the prefix, or it would find itself.
if [ -n "${WINEPREFIX+set}" ]; then
  exec env -u WINEPREFIX "$0" "$@"
fi
wineserver=$1
prefix=$2
seconds=${3:-30}

# The live processes whose environment names the prefix, one "pid command" a line.
prefix_processes() {
  grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null | while read -r file; do
    dir=${file%/environ}
    { grep -q '^[^)]*) Z' "$dir/stat" && continue
      command=$(tr '\0' ' ' <"$dir/cmdline" | sed 's/ *$//')
      printf '  %s %s\n' "${dir#/proc/}" "$command"; } 2>/dev/null
  done
}

[ -d "$prefix" ] || exit 0
if timeout "$seconds" env WINEPREFIX="$prefix" "$wineserver" -w; then
  # The server has ended; what it killed may take a moment to be gone (seconds on a busy
  # machine): up to 15 s, while anything the program left running stays.
  for _ in $(seq 30); do
    left=$(prefix_processes)
    [ -z "$left" ] && exit 0
    sleep 0.5
  done
  echo "wine-end.sh: left running after the prefix's Wine server ended (now killed):" >&2
else
  left=$(prefix_processes)
  echo "wine-end.sh: kept the prefix's Wine server running ${seconds} s after the program" \
       "ended (now killed):" >&2
fi
printf '%s\n' "$left" >&2
env WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null
timeout 10 env WINEPREFIX="$prefix" "$wineserver" -w
for pid in $(prefix_processes | awk '{print $1}'); do
  kill -KILL "$pid" 2>/dev/null
done
exit 1
