#!/usr/bin/env bash
# Starts the demo shell on the demo panel inside the end-to-end tests' private namespace.
#
#   demo/run-demo.sh [<build dir>]        (default: build/default; `make demo` builds it first)
#
# With a usable local X display (DISPLAY=:N whose socket is /tmp/.X11-unix/XN) the window opens
# there and you click through the steps (VELMO_DEMO_AUTO=1: the page does them by itself).
# Without one, or with VELMO_DEMO_HEADLESS=1, the demo runs on the namespace's own Xvfb, does
# every step by itself, prints them and saves a screenshot to <build dir>/demo/demo-window.png.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build/default"}
settings="$build/demo/demo-settings.sh"
[ -f "$settings" ] || {
  echo "run-demo: $settings is missing; configure and build first (make demo does)" >&2
  exit 1
}
# shellcheck source=/dev/null
. "$settings"
[ -x "$VELMO_DEMO_SHELL" ] || {
  echo "run-demo: $VELMO_DEMO_SHELL is not built (cmake --build $build --target velmo_demo)" >&2
  exit 1
}

# The namespace has its own network, so only a display reachable through its socket file works.
outer_display_usable() {
  [ "${VELMO_DEMO_HEADLESS:-}" != 1 ] || return 1
  [[ "${DISPLAY:-}" =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]] || return 1
  [ -S "/tmp/.X11-unix/X${BASH_REMATCH[2]}" ] || return 1
  xprop -root >/dev/null 2>&1
}

args=(--shell "$VELMO_DEMO_SHELL" --key "$VELMO_DEMO_SECRET_KEY" --version "$VELMO_DEMO_VERSION")
if outer_display_usable; then
  export VELMO_E2E_OUTER_DISPLAY=1
  # Speech started in the namespace plays on the user's sound server.
  runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
  if [ -z "${PULSE_SERVER:-}" ] && [ -S "$runtime/pulse/native" ]; then
    export PULSE_SERVER="unix:$runtime/pulse/native"
  fi
  if [ -z "${PULSE_COOKIE:-}" ] && [ -f "$HOME/.config/pulse/cookie" ]; then
    export PULSE_COOKIE="$HOME/.config/pulse/cookie"
  fi
  # The user decides when the demo ends.
  export VELMO_E2E_GROUP_TIMEOUT=${VELMO_E2E_GROUP_TIMEOUT:-0}
  [ "${VELMO_DEMO_AUTO:-}" != 1 ] || args+=(--auto)
else
  if [ "${VELMO_DEMO_HEADLESS:-}" = 1 ]; then
    :
  elif [ -n "${DISPLAY:-}" ]; then
    echo "run-demo: DISPLAY=$DISPLAY is not a local display that the demo's private network" \
         "can reach (a socket in /tmp/.X11-unix); running headless" >&2
  else
    echo "run-demo: no display (DISPLAY is not set); running headless" >&2
  fi
  unset VELMO_E2E_OUTER_DISPLAY
  args+=(--auto --screenshot "$VELMO_DEMO_OUT/demo-window.png")
fi

exec "$here/../tests/e2e/harness/in-namespace.sh" node "$here/launch.js" "${args[@]}"
