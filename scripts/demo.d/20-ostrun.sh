# Demo: ostrun uploads a program, starts it with hooks and serves it as its host
set -euo pipefail
# The virtual console runs no console code: a script program carries the host requests the
# running program makes (print, files, directory search, exit).
mkdir -p "$DEMO/host/saves"
cd "$DEMO/host"
printf 'slot one\n' >saves/SLOT1.SAV
printf 'slot two, a little longer\n' >saves/SLOT2.SAV
cat >hello.txt <<'SCRIPT'
print "Hello from the console! This text is printed by the running program.\n"
creat f "FROMPS.TXT" 0 status=ok
write f "Written on the PC by the console program.\n" status=0
close f status=0
open g "FROMPS.TXT" 0 status=ok
print "Read back from the PC: "
type g 4096 data="Written on the PC by the console program.\n" status=0
close g status=0
print "The saves folder on the PC:\n"
listdir 0x10 "saves\\*.*"
print "Bye.\n"
exit
SCRIPT
"$BIN/vconsole" program hello.txt HELLO.EXE
echo "--- ostrun 3 378 4 10 801FFF00 1 HELLO.EXE (xlink, hooks on)"
# Detached from the terminal, so the key wait after [END] passes at once.
setsid -w bash -c 'run_tool xlink ostrun 3 378 4 10 801FFF00 1 HELLO.EXE </dev/null'
echo
echo "--- the file the program wrote on the PC (FROMPS.TXT):"
sed 's/^/    /' FROMPS.TXT
echo "--- the console's log of the run (vconsole log):"
"$BIN/vconsole" log "$VC" | grep -E 'install_hooks|set_hooks|execute_program|program: end|end_hook_session|leave_mode' |
  tail -n 7 | cut -c1-100 | sed 's/^/    /'
