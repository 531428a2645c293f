#!/usr/bin/env bash
# Installs the Debian packages that only `make bench` needs: Chromium, the peer whose app
# window the shell is measured against, and certutil, which puts the test CA into the NSS
# database that Chromium trusts. Does nothing when they are present. apt-get as root, sudo
# otherwise.
set -euo pipefail

want=(chromium libnss3-tools)

missing=()
for package in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing for the benchmarks: ${missing[*]}" >&2
run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
export DEBIAN_FRONTEND=noninteractive
run_as_root apt-get update -qq
run_as_root apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 \
  "${missing[@]}"
