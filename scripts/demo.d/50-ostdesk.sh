# Demo: ostdesk, the workbench, in a headless browser
# The workbench serves its page against the virtual console; a headless Chromium opens the
# printed address, reads both card slots and the video memory, and takes a picture of it.
set -euo pipefail
if [[ ! -x $BIN/ostdesk ]] || ! /usr/bin/python3 -c 'import selenium' 2>/dev/null ||
  [[ ! -x /usr/bin/chromium ]]; then
  echo "(ostdesk, Chromium or Selenium is missing: scripts/setup.sh installs them)"
  exit 0
fi
"$BIN/vconsole" set "$VC" adapter=xlink >/dev/null
out=$DEMO/ostdesk.out
"$BIN/vconsole" run "$VC" -- ostdesk --no-browser --link 3 --port 378 --folder "$DEMO" \
  </dev/null >"$out" 2>&1 &
desk=$!
trap 'kill $desk 2>/dev/null || true' EXIT
for ((i = 0; i < 100; i++)); do
  grep -q '^ostdesk: open ' "$out" && break
  sleep 0.1
done
address=$(sed -n 's/^ostdesk: open //p' "$out")
echo "ostdesk printed: ostdesk: open $address"
/usr/bin/python3 "$(dirname "$0")/desk_screenshot.py" "$address" "$DEMO/ostdesk.png"
wait $desk || true
echo "The page as the browser showed it: $DEMO/ostdesk.png (docs/ostdesk.png is such a picture)."
