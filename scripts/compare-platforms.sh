#!/usr/bin/env bash
# Runs the same scenario with the Linux build and with the Windows build (under wine64) and
# compares every file the programs wrote: the converters' outputs, the transfer tools'
# downloads, the virtual console's state after each upload, and the byte transcripts of the
# link on all four adapters. Any difference fails.
#   scripts/compare-platforms.sh LINUX_BIN WINDOWS_BIN
set -Eeuo pipefail
step_log=$(mktemp)
trap 'echo "compare-platforms: step failed: $BASH_COMMAND (in $PWD), its output:" >&2; cat "$step_log" >&2' ERR
cd "$(dirname "$0")/.."
root=$PWD
linux_bin=$(cd "$1" && pwd)
windows_bin=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work" "$step_log"' EXIT

# scenario DIR PROGRAM...: runs every step in DIR; PROGRAM NAME ARGS... starts a built
# program of the platform under test.
scenario() {
  local dir=$1
  shift
  local -a run=("$@")
  mkdir -p "$dir"
  cd "$dir"
  # Inputs, made the same way for both.
  {
    printf 'PS-X EXE'
    head -c 2040 /dev/zero
    printf 'ostrel compare %03d\n' $(seq 157)
  } >CARD.PSX

  cat >hello.txt <<'SCRIPT'
print "Hello from the console.\n"
creat f "FROMPS.TXT" 0 status=ok
write f "Written on the PC by the console program.\n" status=0
close f status=0
open g "FROMPS.TXT" 0 status=ok
type g 4096 data="Written on the PC by the console program.\n" status=0
seek g 2 -5 pos=37
close g status=0
exit
SCRIPT
  "${run[@]}" vconsole program hello.txt HELLO.EXE
  printf 'hello from the PC' >poke.bin  # 17 bytes: the 0x11 the memory upload moves
  "${run[@]}" ostpack CARD.PSX CARD "Compare" no-icon.bmp || true
  "${run[@]}" vconsole init vc
  local link=0
  for adapter in commslink exstand freewing xlink; do
    "${run[@]}" vconsole set vc adapter=$adapter transcript=wire-$adapter.txt
    "${run[@]}" vconsole run vc -- ostsave $link 378 0 CARD.M00
    "${run[@]}" vconsole run vc -- ostmem $link 378 0 0 card-$adapter.mcr
    "${run[@]}" vconsole run vc -- ostmem $link 378 1 1 card-$adapter.mcr
    "${run[@]}" vconsole run vc -- ostram $link 378 0 0 BFC00000 2000 rom-$adapter.bin
    "${run[@]}" vconsole run vc -- ostram $link 378 1 1 80010000 11 poke.bin
    "${run[@]}" vconsole run vc -- ostcheat $link 378 0 code-$adapter.bin
    "${run[@]}" vconsole run vc -- ostcheat $link 378 1 code-$adapter.bin
    "${run[@]}" vconsole run vc -- ostvid $link 378 0 16 8 40 30 screen-$adapter.bmp
    "${run[@]}" vconsole run vc -- ostvid $link 378 1 600 300 40 30 screen-$adapter.bmp
    "${run[@]}" vconsole run vc -- ostrun $link 378 4 10 801FFF00 1 HELLO.EXE
    link=$((link + 1))
  done
  "${run[@]}" vconsole set vc transcript=
  "${run[@]}" ostconv 0 code-xlink.bin code.txt
  "${run[@]}" ostconv 1 code.txt code-again.bin
  rm -f vc/console.log
  cd "$root"
}

linux() {
  local name=$1
  shift
  echo "$name $*" >"$step_log"
  "$linux_bin/$name" "$@" </dev/null >>"$step_log" 2>&1
}
windows() {
  local name=$1
  shift
  echo "$name.exe $*" >"$step_log"
  local status=0
  "$root/scripts/wine-run.sh" "$windows_bin/$name.exe" "$@" </dev/null >>"$step_log" 2>&1 ||
    status=$?
  if ((status == 127)); then
    # 127: a program could not be started at all (wine's loader, or vconsole run starting
    # the tool). Seen once in a whole test run and never again; say so and try once more, so a
    # hiccup of wine is told apart from a fault, which fails again.
    echo "compare-platforms: '$name.exe $*' could not start a program (status 127):" >&2
    cat "$step_log" >&2
    echo "$name.exe $* (second try)" >"$step_log"
    "$root/scripts/wine-run.sh" "$windows_bin/$name.exe" "$@" </dev/null >>"$step_log" 2>&1
  else
    return "$status"
  fi
}

echo "-- the scenario on Linux"
scenario "$work/linux" linux
echo "-- the scenario on Windows (wine64)"
scenario "$work/windows" windows
echo "-- comparing what both wrote"
count=$(find "$work/linux" -type f | wc -l)
if ! diff -r "$work/linux" "$work/windows"; then
  echo "the Linux and Windows builds wrote different files" >&2
  exit 1
fi
echo "identical: $count files"
