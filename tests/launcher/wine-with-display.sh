#!/bin/sh
# Runs a Windows test program under wine on a virtual X server: wine cannot create a window
# without a display, and the launcher's window tests need one. The display is the one named
# by OST_TEST_DISPLAY (scripts/test.sh starts one for the whole run), else a server of its own
# that picks a free display number itself, so tests running side by side never fight over one.
# Without Xvfb the program runs with no display, and the window tests skip saying why.
#
# These programs use a wine prefix (and so a wine server) of their own, "<prefix>-display":
# wine's desktop process draws on the display of the program that started it, and the
# programs that must run without a display (their message boxes return at once) share the
# main prefix's desktop.
#   wine-with-display.sh PROGRAM.exe [ARGS...]
scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"
wine_run="$scripts/wine-run.sh"
: "${WINEPREFIX:=${OST_WINEPREFIX:-$(dirname "$scripts")/build-win64/wineprefix}}"
WINEPREFIX="$WINEPREFIX-display"
export WINEPREFIX
if [ -n "${OST_TEST_DISPLAY:-}" ]; then
  OST_WINE_DISPLAY=$OST_TEST_DISPLAY
  export OST_WINE_DISPLAY
  exec "$wine_run" "$@"
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  exec "$wine_run" "$@"
fi
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" </dev/null >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; rm -rf "$dir"' EXIT
# The number is written once the server accepts connections (a busy machine may take a
# while to start it; without a display the window tests would only be skipped).
tries=0
while [ ! -s "$dir/display" ] && [ "$tries" -lt 1200 ] && kill -0 "$server" 2>/dev/null; do
  sleep 0.05
  tries=$((tries + 1))
done
if [ -s "$dir/display" ]; then
  OST_WINE_DISPLAY=":$(head -n 1 "$dir/display")"
  export OST_WINE_DISPLAY
fi
"$wine_run" "$@"
