#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests three ways:
#   build/       GCC, warnings as errors: unit, end-to-end and fuzz-replay tests
#   build-asan/  the same tests under the address and undefined-behaviour sanitizers
#   build-fuzz/  clang with libFuzzer: each fuzz target runs briefly
# and checks the formatting. Set OST_FUZZ_SECONDS to fuzz longer (default 10 per target).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh

jobs=${OST_JOBS:-2}
fuzz_seconds=${OST_FUZZ_SECONDS:-10}

stage() { echo "== $(date +%H:%M:%S) $*"; }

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
stage "all test stages passed"
