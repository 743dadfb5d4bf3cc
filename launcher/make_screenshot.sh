#!/usr/bin/env bash
# Takes the picture of the droprun window shown in the documentation: the built program with
# the example list file, on a virtual X server with a Japanese font, saved as docs/droprun.png.
#   launcher/make_screenshot.sh [BUILD_DIR]     (default: build)
# Needs xvfb, xauth, imagemagick and fonts-ipafont-gothic.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
server=
app=
cleanup() {
  [[ -n $app ]] && kill "$app" 2>/dev/null || true
  [[ -n $server ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The window reads the list file beside the program, so both go into a folder of their own.
cp "$build/bin/droprun" "$work/droprun"
cp "$root/launcher/droprun.lst.example" "$work/droprun.lst"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -br -nolisten tcp >/dev/null 2>&1 &
server=$!
sleep 1
(cd "$work" && DISPLAY=$display QT_QPA_PLATFORM=xcb LANG=C.UTF-8 ./droprun >/dev/null 2>&1) &
app=$!
sleep 2
DISPLAY=$display import -window root "$work/screen.png"
# The screen is black around the window (there is no window manager, hence no frame).
convert "$work/screen.png" -trim +repage "$root/docs/droprun.png"
echo "wrote docs/droprun.png"
