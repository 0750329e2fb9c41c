#!/usr/bin/env bash
# Renders every icon file in icons/ from icons/icon.svg, the one piece of
# artwork: the PNGs, the macOS icon set and the Windows icon group.
# The outputs are committed; run this again only when the artwork changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
icons="$root/icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() { rsvg-convert --width "$1" --height "$1" "$icons/icon.svg" --output "$2"; }

for size in 16 24 32 48 64 128 256 512; do
  render "$size" "$work/$size.png"
done

cp "$work/32.png" "$icons/32x32.png"
cp "$work/128.png" "$icons/128x128.png"
cp "$work/256.png" "$icons/128x128@2x.png"
cp "$work/512.png" "$icons/512x512.png"

# The Windows icon group lists its images in this order; the first is also
# the window icon. The 256 px image is kept as PNG, as Windows expects.
icotool --create --output "$icons/icon.ico" \
  "$work/32.png" "$work/16.png" "$work/24.png" "$work/48.png" "$work/64.png" --raw="$work/256.png"

png2icns "$icons/icon.icns" \
  "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" "$work/256.png" "$work/512.png" >/dev/null
