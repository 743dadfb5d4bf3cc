#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests these ways:
#   build/        GCC, warnings as errors: unit, end-to-end and fuzz-replay tests, and the
#                 workbench's page in headless Chromium (tests/desk/run.sh)
#   build-asan/   the same tests under the address and undefined-behaviour sanitizers
#   build-fuzz/   clang with libFuzzer: each fuzz target runs briefly
#   build-win64/  the Windows build (mingw-w64, x86_64), its tests run under wine64
#   build-win32/  the Windows build (mingw-w64, i686), built only: 32-bit programs cannot run
#                 under this wine
# and makes and checks the Debian packages from build/ (the install into a temporary prefix
# is one of its tests); then checks that the Windows programs need no DLL besides Windows'
# own, and the formatting.
# Set OST_FUZZ_SECONDS to fuzz longer (default 10 per target). Each stage's time is printed,
# and all of them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh

jobs=${OST_JOBS:-2}
fuzz_seconds=${OST_FUZZ_SECONDS:-10}

# Each stage prints its start; the previous one's time goes to the summary.
stage_name=""
stage_start=$SECONDS
summary=()
end_stage() {
  if [[ -n $stage_name ]]; then
    local took=$((SECONDS - stage_start))
    summary+=("$(printf '%4dm%02ds  %s' $((took / 60)) $((took % 60)) "$stage_name")")
  fi
  stage_name=""
}
stage() {
  end_stage
  stage_name=$*
  stage_start=$SECONDS
  echo "== $(date +%H:%M:%S) $*"
}

stage "format check"
mapfile -t sources < <(git ls-files -- '*.cpp' '*.hpp' '*.h' 2>/dev/null || true)
if ((${#sources[@]})); then
  clang-format --dry-run -Werror "${sources[@]}"
fi

stage "build (warnings as errors)"
cmake -S . -B build -G Ninja -DOST_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
stage "tests"
ctest --test-dir build -j"$jobs" --output-on-failure
stage "the workbench's page in a real browser (headless Chromium)"
OST_REQUIRE_DESK_TESTS=1 tests/desk/run.sh build

stage "Debian packages"
# (The installed tree itself is checked by the install.tree test above.)
scripts/check-deb.sh build

stage "build with address and undefined-behaviour sanitizers"
# -O1 without debug information: sanitizer reports still name files and lines through the
# symbol table, and the build takes far less time.
cmake -S . -B build-asan -G Ninja -DOST_WERROR=ON -DOST_SANITIZE=ON -DOST_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build build-asan -j"$jobs"
stage "tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure

stage "fuzz targets (libFuzzer, ${fuzz_seconds}s each)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DOST_FUZZ=ON -DOST_LAUNCHER=OFF \
  -DOST_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzzers
shopt -s nullglob
fuzzers=(build-fuzz/fuzz/*)
for f in "${fuzzers[@]}"; do
  [[ -x $f && -f $f ]] || continue
  name=$(basename "$f")
  work=$(mktemp -d)
  if [[ -d tests/fuzz/corpus/$name ]]; then cp -r "tests/fuzz/corpus/$name/." "$work/"; fi
  echo "-- $name"
  log=$(mktemp)
  if ! (cd "$work" && "$root/$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
    -print_final_stats=0 "$work" >"$log" 2>&1); then
    tail -n 40 "$log"
    echo "fuzz target $name failed" >&2
    exit 1
  fi
  tail -n 1 "$log"
  rm -rf "$work" "$log"
done

stage "Windows build (x86_64)"
cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release -DOST_TESTS=ON -DOST_BENCH=OFF -DOST_WERROR=ON >/dev/null
cmake --build build-win64 -j"$jobs"

stage "tests under wine64"
# Prefixes of their own in the build folder, made by their first run. One persistent wine
# server per prefix serves every test: without it each program starts a server and wine's
# services (seconds per test), and services started by a test would hold ctest's output pipe
# open. The launcher's window tests use the second prefix and one virtual X server for the
# whole run (see tests/launcher/wine-with-display.sh); every other test runs without a
# display. The servers are stopped on every way out of this script.
export WINEPREFIX=$root/build-win64/wineprefix
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
display_server=""
stop_wine() {
  WINEPREFIX=$root/build-win64/wineprefix "$wineserver" -k 2>/dev/null || true
  WINEPREFIX=$root/build-win64/wineprefix-display "$wineserver" -k 2>/dev/null || true
  if [[ -n $display_server ]]; then kill "$display_server" 2>/dev/null || true; fi
}
trap stop_wine EXIT
# Each prefix also gets a program that stays on wine's desktop until its server stops (a
# command prompt waiting on a pipe that is never written): without one the desktop closes
# whenever no program uses it, and a program that needs it just then (for a message box) has
# been seen to wait for it without end.
start_wine() {  # PREFIX [DISPLAY]
  mkdir -p "$1"  # the server refuses a prefix folder that does not exist
  WINEPREFIX=$1 "$wineserver" -p </dev/null >/dev/null 2>&1 || true  # 2: one runs already
  WINEPREFIX=$1 OST_WINE_DISPLAY=${2:-} scripts/wine-run.sh cmd.exe /c exit 0 \
    </dev/null >/dev/null 2>&1
  local keep
  keep=$(mktemp -u)
  mkfifo "$keep"
  WINEPREFIX=$1 OST_WINE_DISPLAY=${2:-} scripts/wine-run.sh cmd.exe /c pause <"$keep" \
    >/dev/null 2>&1 &
  exec {keep_fd}>"$keep"  # the pipe stays open, unwritten, until this script ends
  rm -f "$keep"
}
if command -v Xvfb >/dev/null; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" </dev/null \
    >/dev/null 2>&1 &
  display_server=$!
  for ((i = 0; i < 200; i++)); do
    [[ -s $display_file ]] && break
    sleep 0.05
  done
  if [[ -s $display_file ]]; then export OST_TEST_DISPLAY=":$(head -n 1 "$display_file")"; fi
  rm -f "$display_file"
fi
start_wine "$WINEPREFIX"
start_wine "$WINEPREFIX-display" "${OST_TEST_DISPLAY:-}"
# Standard input from /dev/null: on a terminal wine would give the tools a console reading
# the keyboard, and a tool that waits for a key would wait for the person at the terminal.
# The real console-event test is left out (see tests/platform/console_win32.cmake).
ctest --test-dir build-win64 -j"$jobs" --output-on-failure -LE console-event </dev/null

stage "same results on Linux and Windows"
# The converters' outputs, every download, the virtual console's state and the byte
# transcripts on all four adapters must be identical.
scripts/compare-platforms.sh build/bin build-win64/bin
stop_wine
trap - EXIT

stage "Windows build (i686)"
cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release -DOST_TESTS=OFF -DOST_BENCH=OFF -DOST_WERROR=ON >/dev/null
cmake --build build-win32 -j"$jobs"

stage "Windows packages"
for build in build-win64:win64 build-win32:win32; do
  dir=${build%%:*}
  zip="ostrel-pc-tools-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")-${build##*:}.zip"
  rm -f "$dir/$zip"
  (cd "$dir" && cpack -G ZIP >/dev/null)
  listing=$(unzip -Z1 "$dir/$zip")
  for f in ostrun.exe ostmem.exe ostsave.exe ostcheat.exe ostram.exe ostvid.exe ostpack.exe \
    ostconv.exe ostpic.exe ostcard.exe ostdesk.exe droprun.exe vconsole.exe vconsole_inpout32.dll droprun.lst README.md \
    docs/vconsole.md; do
    if ! grep -qx "${zip%.zip}/$f" <<<"$listing"; then
      echo "$zip lacks $f" >&2
      exit 1
    fi
  done
  echo "-- $dir/$zip: $(wc -l <<<"$listing") entries"
done

stage "Windows programs import only Windows' own DLLs"
# Everything else is linked in statically; a program that imports the C++ runtime, GCC's
# runtime or winpthreads does not start on a machine without them.
allowed='^(kernel32|user32|gdi32|msvcrt|shell32|comdlg32|comctl32|ole32|oleaut32|advapi32|shlwapi|uxtheme|version|ws2_32|mswsock)\.dll$'
bad=0
for build in build-win64:x86_64 build-win32:i686; do
  dir=${build%%:*}
  objdump=${build##*:}-w64-mingw32-objdump
  checked=0
  for f in "$dir"/bin/*.exe "$dir"/bin/*.dll; do
    [[ -f $f ]] || continue
    checked=$((checked + 1))
    while read -r dll; do
      if ! [[ ${dll,,} =~ $allowed ]]; then
        echo "$f imports $dll" >&2
        bad=1
      fi
    done < <("$objdump" -p "$f" | awk '/DLL Name:/ {print $3}')
  done
  echo "-- $dir: $checked programs and libraries"
  if ((checked == 0)); then
    echo "no programs found in $dir/bin" >&2
    bad=1
  fi
done
if ((bad)); then
  echo "Windows programs need DLLs that Windows does not have" >&2
  exit 1
fi

end_stage
echo "== $(date +%H:%M:%S) all test stages passed; stage times:"
printf '%s\n' "${summary[@]}"
printf '%4dm%02ds  total\n' $((SECONDS / 60)) $((SECONDS % 60))
