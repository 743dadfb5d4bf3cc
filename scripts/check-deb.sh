#!/usr/bin/env bash
# check-deb.sh BUILD
# Makes the Debian packages from a Linux build folder (cpack -G DEB) and checks them without
# installing: the files each holds, that nothing a user does not need is in them, that the
# launcher window is a package of its own, and that their dependencies were computed.
set -euo pipefail
build=${1:-build}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
rm -f "$build"/ostrel-pc-tools*.deb
(cd "$build" && cpack -G DEB >/dev/null)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }

tools=$build/ostrel-pc-tools_${version}_${arch}.deb
[[ -f $tools ]] || fail "no $tools"
listing=$(contents "$tools")
for f in ostrun ostmem ostsave ostcheat ostram ostvid ostpack ostconv vconsole; do
  grep -qx "/usr/bin/$f" <<<"$listing" || fail "$tools lacks /usr/bin/$f"
  grep -qx "/usr/share/man/man1/$f.1.gz" <<<"$listing" || fail "$tools lacks the page of $f"
done
for f in /usr/lib/ostrel-pc-tools/libinpout32.so /usr/lib/ostrel-pc-tools/vconsole/libinpout32.so \
  /usr/share/doc/ostrel-pc-tools/README.md; do
  grep -qx "$f" <<<"$listing" || fail "$tools lacks $f"
done
# (The window and its desktop files belong to the launcher's package; the workbench's entry
# is the tools' own.)
if grep -E '/bin/droprun$|droprun\.desktop$|/mime/|_test$|_bench$|fuzz|\.a$|\.h(pp)?$|/linkcheck$' \
  <<<"$listing"; then
  fail "$tools holds files a user of the tools does not need"
fi
depends=$(dpkg-deb -f "$tools" Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]] ||
  fail "$tools: dependencies not computed ('$depends')"
echo "-- $tools: $(wc -l <<<"$listing") entries; Depends: $depends"

launcher=$build/ostrel-pc-tools-droprun_${version}_${arch}.deb
if grep -q '^OST_LAUNCHER:.*=\(ON\|AUTO\)$' "$build/CMakeCache.txt" && [[ -f $build/bin/droprun ]]; then
  [[ -f $launcher ]] || fail "no $launcher"
  listing=$(contents "$launcher")
  for f in /usr/bin/droprun /usr/share/man/man1/droprun.1.gz /usr/share/applications/droprun.desktop \
    /usr/share/icons/hicolor/64x64/apps/droprun.png /usr/share/mime/packages/ostrel-pc-tools.xml \
    /usr/share/ostrel-pc-tools/droprun.lst; do
    grep -qx "$f" <<<"$listing" || fail "$launcher lacks $f"
  done
  depends=$(dpkg-deb -f "$launcher" Depends)
  [[ $depends == *"ostrel-pc-tools (= $version)"* && $depends == *libqt6widgets6* ]] ||
    fail "$launcher: dependencies ('$depends')"
  echo "-- $launcher: $(wc -l <<<"$listing") entries; Depends: $depends"
fi
