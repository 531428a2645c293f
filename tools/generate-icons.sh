#!/usr/bin/env bash
# Regenerates the icon files in src/config/icons from icon.svg. The outputs are committed,
# so a build never runs this; rerun it after editing the SVG.
# Needs rsvg-convert (Debian librsvg2-bin) and icotool (Debian icoutils).
set -euo pipefail

icons_dir="$(cd "$(dirname "$0")/../src/config/icons" && pwd)"
svg="$icons_dir/icon.svg"

for tool in rsvg-convert icotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "generate-icons: $tool not found" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# rsvg-convert writes 8-bit RGBA PNGs without timestamps, so reruns give identical files.
for size in 16 24 32 48 64 128 256 512; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio "$svg" \
    --output "$work/$size.png"
done

# The files the configuration lists.
cp "$work/32.png" "$icons_dir/32x32.png"
cp "$work/128.png" "$icons_dir/128x128.png"
cp "$work/256.png" "$icons_dir/128x128@2x.png"
cp "$work/512.png" "$icons_dir/icon.png"

# Extra square sizes for the Linux icon theme (hicolor).
for size in 16 24 48 64 256; do
  cp "$work/$size.png" "$icons_dir/${size}x${size}.png"
done

# The ICO keeps the argument order: 32 px first (the default window icon), then 16, 24, 48,
# 64 as 32-bit BMP entries, and 256 as a PNG entry (-r) to keep the file small.
icotool --create --output="$icons_dir/icon.ico" \
  "$work/32.png" "$work/16.png" "$work/24.png" "$work/48.png" "$work/64.png" \
  --raw="$work/256.png"

echo "generate-icons: wrote icons to $icons_dir" >&2
