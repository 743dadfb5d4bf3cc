# Demo: the link on all four adapters (greeting, enter and leave a firmware mode)
set -euo pipefail
link=0
for adapter in commslink exstand freewing xlink; do
  echo "--- $adapter (link $link)"
  "$BIN/vconsole" set "$VC" transcript=link-$adapter.txt >/dev/null
  run_tool "$adapter" linkcheck "$link" 378 0 40 "$DEMO/linkcheck-$adapter.txt" </dev/null
  echo "first bytes on the wire (X = PC/console in one exchange, S = PC sent, R = PC received):"
  head -n 5 "$VC/link-$adapter.txt" | sed 's/^/    /'
  link=$((link + 1))
done
"$BIN/vconsole" set "$VC" transcript= >/dev/null
