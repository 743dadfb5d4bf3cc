#!/bin/sh
# Console text and keys of the Windows programs, run under the emulator:
#   pipe      output to a pipe: the exact Shift-JIS bytes of fixed texts, byte texts
#             unchanged, CR LF as given; lines from redirected input; no console, no key wait.
#   terminal  on a terminal (wine then gives the program a console whose code page is 437
#             under C.UTF-8): the Japanese texts must arrive as UTF-8; typed keys and lines
#             are read, and a tool waits for a key after its usage text.
# usage: console_text_check.sh pipe|terminal EMULATOR PROBE.exe OSTMEM.exe
set -u
mode=$1 emulator=$2 probe=$3 tool=$4
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Every wait below is for something the program shows; the limits are long, so only a hang
# reaches them, however slowly a busy machine starts the emulator.
limit=120

# Runs "$@" under the emulator with a time limit, standard input from /dev/null.
run() {
  timeout "$limit" "$emulator" "$@" </dev/null
}

# Compares a file with the bytes of a printf format.
expect_bytes() {  # what file format
  printf "$3" >"$work/expected"
  if ! cmp -s "$2" "$work/expected"; then
    fail "$1"
    echo "  expected:"; od -An -c "$work/expected"
    echo "  got:"; od -An -c "$2"
  fi
}

# The Shift-JIS bytes of the texts used below.
SJIS_TSUSHIN='\222\312\220M'                                    # 通信
SJIS_COMM_FAILED="$SJIS_TSUSHIN"'\202\311\216\270\224s\202\265\202\334\202\265\202\275'
SJIS_ABORTED='\213\255\220\247\217I\227\271\202\265\202\334\202\265\202\275'  # 強制終了しました
SJIS_KINOU='\213@\224\\:'                                       # 機能: (a 0x5C trail byte)

check_pipe() {
  run "$probe" text 2>"$work/err" | cat >"$work/out"
  expect_bytes "fixed and byte texts on a pipe" "$work/out" \
    "$SJIS_COMM_FAILED"'\r\n['"$SJIS_TSUSHIN"']>a\r\nb\n'
  expect_bytes "fixed text on standard error" "$work/err" "$SJIS_ABORTED"'\r\n'

  printf 'one\r\ntwo\n\n\222\312last' >"$work/in"
  timeout "$limit" "$emulator" "$probe" lines <"$work/in" | cat >"$work/out"
  expect_bytes "lines from a file" "$work/out" \
    'ready\r\n[<6F><6E><65>]\r\n[<74><77><6F>]\r\n[]\r\n[<92><CA><6C><61><73><74>]\r\nend\r\n'
  printf 'x\ny\032z\nw\n' >"$work/in"
  timeout "$limit" "$emulator" "$probe" lines <"$work/in" | cat >"$work/out"
  expect_bytes "Ctrl+Z ends redirected input" "$work/out" 'ready\r\n[<78>]\r\n[<79>]\r\nend\r\n'

  run "$probe" keys | cat >"$work/out"
  expect_bytes "no console: no key, no wait" "$work/out" 'no console\r\n<none>\r\n'

  run "$tool" | cat >"$work/out"
  status=$(run "$tool" >/dev/null; echo $?)
  [ "$status" = 4 ] || fail "usage exit status $status, expected 4"
  expected_start='OSTMEM.EXE for ostrel 24/10/10\r\n\r\n'"$SJIS_KINOU"'\r\n'
  printf "$expected_start" >"$work/expected"
  head -c "$(wc -c <"$work/expected")" "$work/out" >"$work/start"
  expect_bytes "usage text of a tool on a pipe" "$work/start" "$expected_start"
}

# Runs a command on a terminal; its output goes to $work/term, keys are written to fd 3, and
# the terminal's name to $work/tty.
start_on_terminal() {
  rm -f "$work/keys" "$work/term" "$work/tty"
  mkfifo "$work/keys"
  LC_ALL=C.UTF-8 timeout "$limit" script -qec "tty >'$work/tty'; exec $*" /dev/null \
    <"$work/keys" >"$work/term" 2>&1 &
  term_pid=$!
  exec 3>"$work/keys"
}

finish_on_terminal() {
  wait "$term_pid"
  term_status=$?
  exec 3>&-
  # Without wine's cursor show/hide sequences and carriage returns.
  sed 's/\x1b\[?25[lh]//g' "$work/term" | tr -d '\r' >"$work/clean"
}

# Waits until the terminal shows the text.
wait_for_output() {
  waited=0
  until grep -qF "$1" "$work/term" 2>/dev/null; do
    if [ "$waited" -ge $((limit * 10)) ] || ! kill -0 "$term_pid" 2>/dev/null; then
      grep -qF "$1" "$work/term" 2>/dev/null && return 0
      fail "no \"$1\" on the terminal"
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# Waits until the program shows the text and the console reads the terminal key by key (not
# in the terminal's own line mode, which would hold back or change what is typed): only then
# is everything typed sure to reach the program as keys.
wait_until_listening() {
  wait_for_output "$1" || return 1
  waited=0
  until [ -s "$work/tty" ] && stty -F "$(cat "$work/tty")" -a 2>/dev/null | grep -q -- '-icanon'
  do
    if [ "$waited" -ge $((limit * 10)) ] || ! kill -0 "$term_pid" 2>/dev/null; then
      fail "the terminal never left line mode"
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

expect_line() {  # what text
  grep -qxF "$2" "$work/clean" || {
    fail "$1: no line \"$2\""
    cat -v "$work/clean"
  }
}

check_terminal() {
  start_on_terminal "'$emulator' '$probe' text"
  finish_on_terminal
  [ "$term_status" = 0 ] || fail "probe exit status $term_status on a terminal"
  expect_line "fixed text on a console" "通信に失敗しました"
  expect_line "Shift-JIS bytes cut between writes" "[通信]>a"
  expect_line "fixed text on standard error" "強制終了しました"

  # Keys typed in one go: a, A, Up, F1, a Japanese character, q.
  start_on_terminal "'$emulator' '$probe' keys"
  wait_until_listening ready && printf 'aA\033[A\033OP通q' >&3
  finish_on_terminal
  expect_line "keys" "<61><41><148><13B><92><CA><71>"

  start_on_terminal "'$emulator' '$probe' lines 3"
  wait_until_listening ready && printf 'hello\r通信\r\r' >&3
  finish_on_terminal
  expect_line "typed line" "[<68><65><6C><6C><6F>]"
  expect_line "typed Japanese line in Shift-JIS" "[<92><CA><90><4D>]"
  expect_line "empty line" "[]"

  # After its usage text the tool asks for a key and waits for one.
  start_on_terminal "'$emulator' '$tool'"
  if wait_until_listening "Press a key to end."; then
    sleep 0.5
    kill -0 "$term_pid" 2>/dev/null || fail "the tool did not wait for a key after its usage"
    printf 'x' >&3
  fi
  finish_on_terminal
  [ "$term_status" = 4 ] || fail "usage exit status $term_status on a terminal, expected 4"
  expect_line "banner" "OSTMEM.EXE for ostrel 24/10/10"
  expect_line "usage text on a console" "機能:"
  grep -qF "通信方法" "$work/clean" || fail "usage text on a console: no 通信方法"
}

case $mode in
  pipe) check_pipe ;;
  terminal)
    command -v script >/dev/null || { echo "no script command: skipped"; exit 77; }
    check_terminal
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
[ "$failures" = 0 ] || exit 1
echo "ok"
