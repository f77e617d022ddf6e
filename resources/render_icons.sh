#!/usr/bin/env bash
# Renders the SVG icons into the PNGs the window embeds (Qt reads PNG without
# its SVG module). Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 64 256; do rsvg-convert -w $size -h $size sorvane.svg -o png/sorvane-$size.png; done
for svg in icons/*.svg; do
  name=$(basename "$svg" .svg)
  rsvg-convert -w 16 -h 16 "$svg" -o png/$name-16.png
  rsvg-convert -w 32 -h 32 "$svg" -o png/$name-32.png
done
