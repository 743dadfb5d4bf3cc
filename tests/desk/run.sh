#!/usr/bin/env bash
# Runs the workbench's browser and interface tests: tests/desk/run.sh BUILD_DIR [PYTEST ARGS...]
# BUILD_DIR/bin must hold ostdesk, vconsole and ostcard. Debian's python3-selenium and
# python3-pytest belong to /usr/bin/python3, so that interpreter runs them whatever is first
# on PATH. Without Chromium, its driver, Selenium or pytest the tests are skipped (exit 0),
# unless OST_REQUIRE_DESK_TESTS=1 (the README's test command, which installs them): then
# that is a failure.
set -euo pipefail

if (($# < 1)); then
  echo "usage: tests/desk/run.sh BUILD_DIR [PYTEST ARGS...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
python=/usr/bin/python3

missing=()
[[ -x /usr/bin/chromium ]] || missing+=("chromium")
[[ -x /usr/bin/chromedriver ]] || missing+=("chromium-driver")
[[ -x $python ]] || missing+=("python3")
if [[ -x $python ]]; then
  "$python" -c 'import selenium' 2>/dev/null || missing+=("python3-selenium")
  "$python" -c 'import pytest' 2>/dev/null || missing+=("python3-pytest")
fi
skip_status=0
[[ ${OST_REQUIRE_DESK_TESTS:-0} == 1 ]] && skip_status=1
if ((${#missing[@]})); then
  echo "desk tests: skipped, missing ${missing[*]} (scripts/setup.sh installs them)"
  exit $skip_status
fi
if [[ ! -x $build/bin/ostdesk ]]; then
  echo "desk tests: skipped, $build/bin/ostdesk is not built (it needs libboost-dev and nlohmann-json3-dev)"
  exit $skip_status
fi

cd "$here"
export PYTHONDONTWRITEBYTECODE=1
exec "$python" -m pytest -q --build-dir="$build" "$@"
