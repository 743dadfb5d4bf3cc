#!/bin/sh
# Runs a Windows program under wine64 for the cross build's tests. WINEPREFIX defaults to a
# prefix in the build folder's parent (scripts/test.sh starts its server first); wine's own
# messages are off, and no display is used, so a message box returns at once.
: "${WINEPREFIX:=${OST_WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build-win64/wineprefix}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ -z "${OST_WINE_DISPLAY:-}" ]; then
  unset DISPLAY WAYLAND_DISPLAY
else
  export DISPLAY="$OST_WINE_DISPLAY"
fi
exec "$(command -v wine64 || echo /usr/lib/wine/wine64)" "$@"
