#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the shell need.
# Does nothing when they are all present. Uses apt-get as root, sudo otherwise.
# --build-only: only what building needs; --bench: only what `make bench` adds (Chromium).
set -euo pipefail

build_packages=(
  cmake g++ make pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # The engine's web process sandbox, which the shell turns on.
  bubblewrap xdg-dbus-proxy
  nlohmann-json3-dev libsodium-dev libicu-dev libpng-dev
  googletest libgtest-dev libbenchmark-dev
)
test_packages=(
  xvfb openbox x11-utils x11-apps xdotool wmctrl imagemagick
  openssl ca-certificates iproute2 util-linux
  minisign binutils-mingw-w64-x86-64
  # A private session bus for the one-running-copy tests.
  dbus-daemon
  lintian desktop-file-utils dpkg-dev appstream file
  valgrind
  # Speech that is heard: a speech-dispatcher server with espeak-ng for spd-say, playing on a
  # PulseAudio null sink that the tests record (parec) and that the headless demo plays on.
  speech-dispatcher speech-dispatcher-espeak-ng espeak-ng pulseaudio pulseaudio-utils
  # The fuzz targets: clang 19 is Debian's oldest whose C++20 concepts level lets libstdc++
  # offer std::expected; its runtime package holds libFuzzer and the sanitizers.
  clang-19 libclang-rt-19-dev
  # The Windows build: the mingw-w64 cross compiler (posix threads), Wine to run its tests, and
  # what compiles libsodium (autotools) and ICU's data (icu-devtools) from Debian's sources.
  g++-mingw-w64-x86-64-posix wine64 autoconf automake libtool icu-devtools
  # The Windows installer (makensis) and its Authenticode signatures.
  nsis osslsigncode
  # The Persian (fa_IR) locale's definition, which the Windows tests compile with localedef to
  # start programs under Wine with a Persian display language.
  locales
)

# Only `make bench` needs these: Chromium, the peer whose app window the shell is measured
# against, and certutil, which puts the test CA into the NSS database that Chromium trusts.
bench_packages=(chromium libnss3-tools)

want=("${build_packages[@]}")
case "${1:-}" in
  --build-only) ;;
  --bench) want=("${bench_packages[@]}") ;;
  *)
    want+=("${test_packages[@]}")
    # Node.js runs the page-script tests; any packaged build (18 or later) will do.
    command -v node >/dev/null 2>&1 || want+=(nodejs)
    ;;
esac

missing=()
for package in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
export DEBIAN_FRONTEND=noninteractive

# The Windows build fetches libsodium's and ICU's sources with apt-get source, which needs a
# deb-src entry for each Debian archive that the machine installs from: derived from its deb
# entries (deb822 .sources files and one-line lists alike).
sources_entry=/etc/apt/sources.list.d/velmo-deb-src
if [ "${1:-}" = "" ] && ! apt-get source --print-uris libsodium >/dev/null 2>&1; then
  echo "Adding deb-src entries for Debian's source packages: ${sources_entry}.*" >&2
  shopt -s nullglob
  deb822=$(for file in /etc/apt/sources.list.d/*.sources; do
    [ "$file" = "${sources_entry}.sources" ] ||
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ {
             sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file"
  done)
  one_line=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -n 's/^deb\([[:space:]].*debian.*\)$/deb-src\1/p' || true)
  [ -z "$deb822" ] || printf '%s\n' "$deb822" | run_as_root tee "${sources_entry}.sources" >/dev/null
  [ -z "$one_line" ] || printf '%s\n' "$one_line" | run_as_root tee "${sources_entry}.list" >/dev/null
  run_as_root apt-get update -qq
fi

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
run_as_root apt-get update -qq
run_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
