#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks what it ships: name and control
# fields, contents and permissions, the Debian and freedesktop validators, install and removal
# in a throw-away root, and that the installed program's window belongs to its desktop entry.
#
# check_package.sh <build-dir> <work-dir> <version> <app-id> <deb-package> <executable>
set -uo pipefail

build_dir=$1 work=$2 version=$3 app_id=$4 package=$5 executable=$6

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
# verdict <status> <what passed> <what failed>: reports the status of the check just run.
verdict() { if [ "$1" -eq 0 ]; then pass "$2"; else fail "$3"; fi; }
section() { echo; echo "== $*"; }

rm -rf "$work"
mkdir -p "$work"
cleanup_pids=()
cleanup() {
  for pid in "${cleanup_pids[@]}"; do
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null
  done
}
trap cleanup EXIT

section "package"
if ! cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack did not build the package" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb_name="${package}_${version}_${arch}.deb"
deb="$work/out/$deb_name"
built=$(cd "$work/out" && ls -- *.deb)
if [ "$built" = "$deb_name" ]; then pass "file name $deb_name"; else fail "package files: $built"; fi
[ -f "$deb" ] || { echo "FAIL: no $deb_name, nothing more to check" >&2; exit 1; }

section "control fields"
field() { dpkg-deb -f "$deb" "$1"; }
for expected in "Package=$package" "Version=$version" "Architecture=$arch" "Section=misc" \
  "Priority=optional" "Recommends=speech-dispatcher, xdg-utils"; do
  key=${expected%%=*} want=${expected#*=} got=$(field "$key")
  if [ "$got" = "$want" ]; then pass "$key: $got"; else fail "$key is '$got', want '$want'"; fi
done
for key in Maintainer Homepage Description; do
  [ -n "$(field "$key")" ]
  verdict $? "$key present" "$key missing"
done
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]]
verdict $? "Maintainer is 'name <e-mail>'" "Maintainer '$(field Maintainer)' is not 'name <e-mail>'"
[ "$(field Description | wc -l)" -ge 2 ]
verdict $? "Description has an extended part" "Description has no extended part"
depends=$(field Depends)
echo "Depends: $depends"
depends_names=$(tr ',|' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsodium23 libicu72 libc6 libstdc++6 bubblewrap \
  xdg-dbus-proxy; do
  if grep -qFx "$lib" <<<"$depends_names"; then pass "depends on $lib"; else fail "no $lib in Depends"; fi
done
# The declared dependencies must name real packages in versions this system can satisfy.
if apt-get install -s --no-install-recommends "$deb" >"$work/apt.log" 2>&1 &&
  grep -q "^Inst $package ($version " "$work/apt.log" && ! grep -q "^Remv " "$work/apt.log"; then
  pass "apt can install it here"
else
  cat "$work/apt.log" >&2
  fail "apt cannot install the package on this system"
fi

section "contents"
sizes=(16 24 32 48 64 128 256 512)
expected_files=(
  "usr/bin/$executable"
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  "usr/share/man/man1/$executable.1.gz"
  "usr/share/doc/$package/copyright"
  "usr/share/doc/$package/changelog.gz"
)
for size in "${sizes[@]}"; do
  expected_files+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
dpkg-deb -c "$deb" >"$work/contents"
awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' "$work/contents" | sort >"$work/files.actual"
printf '%s\n' "${expected_files[@]}" | sort >"$work/files.expected"
if diff -u "$work/files.expected" "$work/files.actual"; then
  pass "ships exactly the ${#expected_files[@]} expected files"
else
  fail "file list differs (- expected, + shipped)"
fi
bad_modes=$(awk -v exe="./usr/bin/$executable" '
  $2 != "root/root" { print "owner " $2 ": " $6; next }
  $1 ~ /^d/ { if ($1 != "drwxr-xr-x") print $1 " " $6; next }
  $6 == exe { if ($1 != "-rwxr-xr-x") print $1 " " $6; next }
  $1 != "-rw-r--r--" { print $1 " " $6 }' "$work/contents")
[ -z "$bad_modes" ]
verdict $? "owners root/root, modes 0755 and 0644" "modes or owners: $bad_modes"

dpkg-deb -x "$deb" "$work/tree"
shipped_exe="$work/tree/usr/bin/$executable"
if readelf -S "$shipped_exe" | grep -Eq '\.(symtab|debug_info|comment) '; then
  fail "the executable is not stripped"
else
  pass "the executable is stripped"
fi
wrong_icons=0
for size in "${sizes[@]}"; do
  geometry=$(file -b "$work/tree/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
  if [[ $geometry != "PNG image data, $size x $size,"* ]]; then
    fail "icon in ${size}x${size} is: $geometry"
    wrong_icons=1
  fi
done
[ "$wrong_icons" -eq 0 ] && pass "icons match their size directories"

# Compares one key of the shipped desktop entry with the value it must have.
entry="$work/tree/usr/share/applications/$app_id.desktop"
entry_value() { awk -v key="$1" 'index($0, key "=") == 1 { print substr($0, length(key) + 2) }' "$entry"; }
name_fa=$(printf '\u06a9\u06cc\u0641\u200c\u067e\u0648\u0644')
for expected in "Type=Application" "Name=Velmo-wallet" "Name[fa]=$name_fa" \
  "Exec=$executable" "Icon=$app_id" "Terminal=false" "StartupWMClass=$app_id"; do
  key=${expected%%=*} want=${expected#*=} got=$(entry_value "$key")
  if [ "$got" = "$want" ]; then pass "desktop entry $key=$got"; else fail "desktop entry $key is '$got', want '$want'"; fi
done
[[ $(entry_value Categories) == *Finance\;* ]]
verdict $? "category Finance" "no category"

metainfo="$work/tree/usr/share/metainfo/$app_id.metainfo.xml"
for line in "<id>$app_id</id>" "<name xml:lang=\"fa\">$name_fa</name>" \
  "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "<release version=\"$version\" date=\""; do
  grep -qF "$line" "$metainfo"
  verdict $? "metainfo has $line" "metainfo lacks $line"
done

# The plain install rules put the same files in place as the package.
cmake --install "$build_dir" --component velmo_wallet --prefix "$work/prefix" --strip >/dev/null &&
  (cd "$work/prefix" && find . -type f | sed 's|^\./||' | sed "s|^|usr/|" | sort) >"$work/files.install"
if diff -u "$work/files.actual" "$work/files.install"; then
  pass "cmake --install puts the same files in place"
else
  fail "cmake --install differs from the package (- package, + install)"
fi

section "validators"
# Runs a validator; its findings are printed, a non-zero exit status is a failure.
validate() {
  local label=$1
  shift
  if "$@" >"$work/validator.log" 2>&1; then
    pass "$label"
  else
    fail "$label"
  fi
  sed 's/^/    /' "$work/validator.log"
}
validate "desktop-file-validate" desktop-file-validate "$entry"
validate "appstreamcli validate" appstreamcli validate --no-net --pedantic "$metainfo"
validate "lintian: no errors" lintian --fail-on error --display-info --pedantic "$deb"
grep -E '^[EW]: ' "$work/validator.log" >/dev/null && echo "    (lintian warnings above are allowed)"

section "install and remove in a throw-away root"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The root's package database is empty, so dependencies were checked by apt above instead.
run_dpkg() { dpkg --root="$root" --log="$work/dpkg-history.log" --force-depends --force-not-root "$@" >>"$work/dpkg.log" 2>&1; }
if run_dpkg -i "$deb" && [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$package")" = "install ok installed" ]; then
  pass "dpkg -i"
else
  cat "$work/dpkg.log" >&2
  fail "dpkg -i"
fi
installed=$(cd "$root" && find usr -type f | sort)
[ "$installed" = "$(cat "$work/files.actual")" ]
verdict $? "installed files are the package's" "installed files: $installed"

section "the installed program's window"
installed_exe="$root/usr/bin/$executable"
home="$work/home"
mkdir -p "$home"
chmod 700 "$home"
# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
cleanup_pids+=($!)
display=""
for _ in $(seq 100); do
  display=$(head -1 "$work/display" 2>/dev/null)
  [ -n "$display" ] && break
  sleep 0.1
done
if [ -z "$display" ]; then
  cat "$work/xvfb.log" >&2
  fail "Xvfb did not start"
else
  env -i PATH="$PATH" DISPLAY=":$display" HOME="$home" XDG_RUNTIME_DIR="$home" \
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
    setsid "$installed_exe" >"$work/shell.log" 2>&1 &
  shell_pid=$!
  cleanup_pids+=("$shell_pid")
  window=""
  for _ in $(seq 100); do
    window=$(DISPLAY=":$display" xdotool search --onlyvisible --pid "$shell_pid" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$shell_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    cat "$work/shell.log" >&2
    fail "the installed program showed no window"
  else
    wm_class=$(DISPLAY=":$display" xprop -id "$window" WM_CLASS)
    # Docks match StartupWMClass against the window's class and, in some desktops, its instance.
    wm_class_entry=$(entry_value StartupWMClass)
    want="WM_CLASS(STRING) = \"$wm_class_entry\", \"$wm_class_entry\""
    [ "$wm_class" = "$want" ]
    verdict $? "window class matches StartupWMClass: $wm_class" "window has $wm_class, want $want"
  fi
fi
cleanup
cleanup_pids=()

section "remove and purge"
if run_dpkg -r "$package" && run_dpkg -P "$package"; then pass "dpkg -r, dpkg -P"; else
  cat "$work/dpkg.log" >&2
  fail "dpkg -r / -P"
fi
left=$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/*")
[ -z "$left" ]
verdict $? "nothing left outside the package database" "left behind: $left"
status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Status}' "$package" 2>/dev/null)
[ -z "$status" ] || [ "$status" = "not-installed" ]
verdict $? "package database forgets it" "package status after purge: $status"

echo
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all package checks passed"
