#!/usr/bin/env bash
# Runs a command inside a private user, mount, pid and network namespace that holds:
# loopback with test names in /etc/hosts, a test CA trusted through the system bundle path,
# a server certificate for the test names, fresh HOME/XDG/TMPDIR, and Xvfb with openbox.
#
#   in-namespace.sh <command> [args...]
#
# With VELMO_E2E_OUTER_DISPLAY=1 the caller's DISPLAY is kept instead (the demo uses it).
# The command sees DISPLAY, VELMO_E2E_CERT_DIR (ca.pem, server.pem, server-key.pem),
# VELMO_E2E_TMP (the group's scratch directory) and VELMO_E2E_HOSTS (the names served).
# When the command ends, the namespace's first process exits and the kernel kills everything
# left in it; the scratch directory is removed.
set -euo pipefail

# Names that resolve to 127.0.0.1 inside the namespace.
VELMO_E2E_HOSTS="app.velmo.test deep.sub.velmo.test velmo.test www.velmo.test
  other.example.test evil-velmo.test app.velmo.test.evil.example.test"
export VELMO_E2E_HOSTS
: "${VELMO_E2E_GROUP_TIMEOUT:=110}"

if [ "${VELMO_E2E_INSIDE:-}" != 1 ]; then
  export VELMO_E2E_INSIDE=1
  exec timeout -k 5 "$VELMO_E2E_GROUP_TIMEOUT" \
    unshare --user --map-root-user --mount --net --pid --fork --mount-proc --kill-child \
    "$0" "$@"
fi

# The scratch space is a tmpfs of this namespace: even a killed group leaves only an empty folder.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmo-e2e.XXXXXX")
mount -t tmpfs -o mode=700 tmpfs "$scratch"
cleanup() {
  local status=$?
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  umount --lazy --recursive "$scratch" 2>/dev/null || true
  rmdir "$scratch" 2>/dev/null || true
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

fail() {
  echo "in-namespace: $*" >&2
  exit 1
}

# Network: loopback plus one non-loopback IPv4 address, without which the engine's
# IPv4-only lookups fail; nothing is ever sent to it.
ip link set lo up
ip addr add 192.0.2.1/32 dev lo

{
  echo "127.0.0.1 localhost"
  echo "::1 localhost"
  for name in $VELMO_E2E_HOSTS; do echo "127.0.0.1 $name"; done
} >"$scratch/hosts"
mount --bind "$scratch/hosts" /etc/hosts

# Test CA and one server certificate naming every test host.
certs="$scratch/certs"
mkdir -p "$certs"
(
  cd "$certs"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=Velmo E2E Test CA" -keyout ca-key.pem -out ca.pem \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "/CN=app.velmo.test" -keyout server-key.pem -out server.csr
  sans=""
  for name in $VELMO_E2E_HOSTS; do sans="${sans:+$sans,}DNS:$name"; done
  printf '%s\n' "subjectAltName=$sans" "basicConstraints=CA:FALSE" \
    "keyUsage=digitalSignature" "extendedKeyUsage=serverAuth" >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 \
    -extfile server.ext -out server.pem
) >/dev/null 2>"$scratch/openssl.log" || { cat "$scratch/openssl.log" >&2; fail "openssl failed"; }
# glib-networking reads this compiled-in path; SSL_CERT_FILE is not honoured.
system_bundle=/etc/ssl/certs/ca-certificates.crt
cat "$system_bundle" "$certs/ca.pem" >"$scratch/ca-bundle.crt"
mount --bind "$scratch/ca-bundle.crt" "$system_bundle"
export VELMO_E2E_CERT_DIR="$certs" VELMO_E2E_TMP="$scratch"

# The caller's display (VELMO_E2E_OUTER_DISPLAY=1, for the demo) needs its cookie file, which
# lives in the caller's home.
if [ "${VELMO_E2E_OUTER_DISPLAY:-}" = 1 ]; then
  export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
fi

# A fresh user: the engine's data and cache directories start empty.
export HOME="$scratch/home" TMPDIR="$scratch/tmp"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" \
  "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER
export NO_AT_BRIDGE=1 GDK_BACKEND=x11 LC_ALL=C.UTF-8

# VELMO_E2E_OUTER_DISPLAY=1: the caller's DISPLAY instead of Xvfb and openbox. Only a display
# with a socket file in /tmp/.X11-unix works: abstract sockets stay in the caller's network.
if [ "${VELMO_E2E_OUTER_DISPLAY:-}" = 1 ]; then
  xprop -root >/dev/null 2>&1 || fail "the caller's display ${DISPLAY:-(unset)} cannot be reached"
  "$@"
  exit
fi

# X sockets: the abstract ones are per network namespace, the file ones live in a private tmpfs.
mkdir -p /tmp/.X11-unix 2>/dev/null || true
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
# Every namespace's X server is display :0, and Xvfb writes its compiled keymap to
# /var/lib/xkb/server-0.xkm: a private folder keeps parallel groups from racing on that file.
if [ -d /var/lib/xkb ]; then
  mount -t tmpfs -o mode=755 tmpfs /var/lib/xkb
fi
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
x_pid=$!
exec 3>&-
# Up to 30 s for each server to come up: far more than it needs, even on a busy machine.
for _ in $(seq 600); do
  [ -s "$scratch/display" ] && break
  kill -0 "$x_pid" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; fail "Xvfb did not start"; }
  sleep 0.05
done
[ -s "$scratch/display" ] || fail "Xvfb gave no display"
export DISPLAY=":$(head -n1 "$scratch/display")"

openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm_pid" 2>/dev/null || { cat "$scratch/openbox.log" >&2; fail "openbox ended"; }
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start"

"$@"
