#!/usr/bin/env bash
# `make run`: builds the shell in build/default and opens it on the user's display.
#
#   scripts/run.sh [<service domain>]        (JOBS: parallel build jobs, default: all cores)
#
# A build whose panel is the default one, on the reserved service domain, has no real panel to
# load: it runs the demo instead (demo/run-demo.sh), a window on the display as `make demo`
# opens. A build for a real service (a domain given here, or one configured in build/default
# before) opens that service's panel. Without a display that the program can use, one line
# says so and the demo runs headless: it ends with its screenshot's path and status 0.
set -euo pipefail

cd "$(dirname "$0")/.."
build=build/default
jobs=${JOBS:-$(nproc)}
reserved_domain=velmo.example
reserved_panel="https://app.$reserved_domain/app/wallet?standalone=1"

configure=(cmake --preset default)
[ -z "${1:-}" ] || configure+=("-DVELMO_SERVICE_DOMAIN=$1")
"${configure[@]}"

cached() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
domain=$(cached VELMO_SERVICE_DOMAIN)
panel=$(cached VELMO_PANEL_URL)

# An X display that answers, or a Wayland socket: what the shell's toolkit can open.
display_usable() {
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    local socket=$WAYLAND_DISPLAY
    [[ $socket == /* ]] || socket="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$socket"
    [ -S "$socket" ] && return 0
  fi
  [ -n "${DISPLAY:-}" ] && xprop -root >/dev/null 2>&1
}

run_demo() {
  cmake --build --preset default --target velmo_demo -j "$jobs"
  exec demo/run-demo.sh "$build"
}

if [ "$domain" = "$reserved_domain" ] && [ "$panel" = "$reserved_panel" ]; then
  echo "make run: the build's service domain $domain is a reserved name with no panel to" \
       "load; opening the demo panel instead (make run VELMO_SERVICE_DOMAIN=<domain> opens a" \
       "real service)" >&2
  run_demo
fi

if ! display_usable; then
  if [ -n "${DISPLAY:-}" ]; then
    why="DISPLAY=$DISPLAY cannot be opened"
  elif [ -n "${WAYLAND_DISPLAY:-}" ]; then
    why="WAYLAND_DISPLAY=$WAYLAND_DISPLAY has no socket"
  else
    why="neither DISPLAY nor WAYLAND_DISPLAY is set"
  fi
  echo "make run: no display to open $panel on ($why); running the demo headless" >&2
  export VELMO_DEMO_HEADLESS=1
  run_demo
fi
cmake --build --preset default --target velmo_wallet -j "$jobs"
exec "$build/velmo_wallet"
