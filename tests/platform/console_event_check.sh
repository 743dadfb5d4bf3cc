#!/bin/sh
# A real Ctrl+C during a download on Windows, run under the emulator: the driver needs a
# console to send the event on, which wine gives a program on a terminal, so it runs on a
# pseudo-terminal. The driver's own output says what it checked.
# usage: console_event_check.sh EMULATOR DRIVER.exe VCONSOLE.exe
set -u
emulator=$1 driver=$2 vconsole=$3
command -v script >/dev/null || { echo "no script command: skipped"; exit 77; }
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT
# The terminal's input: held open and never written, so nothing is typed and the terminal
# does not end before the driver does.
mkfifo "$work/keys"
cd "$work" || exit 2
LC_ALL=C.UTF-8 timeout 600 script -qec "'$emulator' '$driver' '$vconsole'" /dev/null \
  <"$work/keys" >"$work/term" 2>&1 &
term_pid=$!
exec 3>"$work/keys"
wait "$term_pid"
status=$?
exec 3>&-
sed 's/\x1b\[?25[lh]//g' "$work/term" | tr -d '\r'
exit "$status"
