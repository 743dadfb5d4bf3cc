#!/usr/bin/env bash
# The demonstration: builds the programs it runs, makes a virtual console and runs the tools
# against it.
# Each part of the tour is a script in scripts/demo.d, run in name order with:
#   BIN   the folder of the built programs      DEMO  a scratch folder for files
#   VC    the virtual console's state folder    run_tool ADAPTER TOOL ARGS...  (helper)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh
# Only the programs the tour runs are built (the build's own progress lines show each step);
# the tests and the rest are left for scripts/test.sh.
echo "=== Building the programs the demonstration runs"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"${OST_JOBS:-2}" --target ostrun ostmem ostsave ostcheat ostram ostvid \
  ostpack ostconv ostcard ostpic ostdesk vconsole vconsole_inpout32 linkcheck

export BIN=$root/build/bin
export DEMO=${OST_DEMO_DIR:-$root/build/demo}
export VC=$DEMO/console
rm -rf "$DEMO"
mkdir -p "$DEMO"
"$BIN/vconsole" init "$VC" >/dev/null

# Runs a tool attached to the virtual console with the adapter set first.
run_tool() {
  local adapter=$1
  shift
  "$BIN/vconsole" set "$VC" adapter="$adapter" >/dev/null
  "$BIN/vconsole" run "$VC" -- "$@"
}
export -f run_tool

for part in scripts/demo.d/*.sh; do
  echo
  echo "=== $(sed -n 's/^# Demo: //p' "$part" | head -n 1)"
  bash "$part"
done
echo
echo "The virtual console's state is in $VC (vconsole show/log $VC)."
