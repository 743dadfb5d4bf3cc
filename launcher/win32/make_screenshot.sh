#!/usr/bin/env bash
# Takes the picture of the Windows droprun window shown in the documentation: the cross-built
# program with the Windows example list file, under wine on a virtual X server, inside wine's
# virtual desktop (which draws the title bar with the icon), saved as docs/droprun-windows.png.
#   launcher/win32/make_screenshot.sh [BUILD_DIR]     (default: build-win64)
# Needs wine64, xvfb, imagemagick, fonts-wine and fonts-ipafont-gothic. The wine prefix
# (WINEPREFIX, default BUILD_DIR/wineprefix) is told to draw "MS UI Gothic", the font of a
# Japanese system, with IPA P Gothic.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-win64}" && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
wine_run=$root/scripts/wine-run.sh
work=$(mktemp -d)
server=
cleanup() {
  # Wine's programs on the display end with it.
  if [[ -n $server ]]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The window reads the list file beside the program, so both go into a folder of their own.
cp "$build/bin/droprun.exe" "$work/droprun.exe"
cp "$root/launcher/droprun-windows.lst.example" "$work/droprun.lst"

"$wine_run" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' \
  /d IPAPGothic /f </dev/null >/dev/null 2>&1
# Wine draws the title bar's buttons with its Marlett font, but does not look where fonts-wine
# puts it: the prefix gets a copy.
marlett=/usr/share/wine/fonts/marlett.ttf
fonts=$WINEPREFIX/drive_c/windows/Fonts
if [[ -e $marlett && ! -e $fonts/marlett.ttf ]]; then cp "$marlett" "$fonts/"; fi

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" </dev/null \
  >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
display=:$(head -n 1 "$work/display")

# The virtual desktop fills the screen, so the window (centred on the pointer, which starts
# in the middle) is all there is on it besides the desktop's plain background.
OST_WINE_DISPLAY=$display "$wine_run" explorer.exe /desktop=droprun,1024x768 \
  "Z:${work//\//\\}\\droprun.exe" </dev/null >/dev/null 2>&1 &
sleep 8
DISPLAY=$display import -window root "$work/screen.png"
convert "$work/screen.png" -trim +repage -strip "$root/docs/droprun-windows.png"
echo "wrote docs/droprun-windows.png"
