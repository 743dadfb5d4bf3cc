#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
# Safe to run again: it does nothing when everything is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev xvfb xauth fonts-ipafont-gothic
  # The Windows builds (the -posix compilers: std::thread needs their thread model), wine to
  # run the 64-bit tests, and GoogleTest's sources to build it for Windows.
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix
  wine64 googletest
  libpng-dev
  # Checking the Windows packages.
  unzip
  # Manual pages, and the Debian packages with their computed dependencies.
  scdoc dpkg-dev file
  # The workbench: HTTP and JSON (header-only, so they serve the Windows build too), and its
  # page's tests in a real browser.
  libboost-dev nlohmann-json3-dev
  chromium chromium-driver python3-selenium python3-pytest
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    sudo=sudo
  else
    sudo=
  fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
