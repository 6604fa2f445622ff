#!/usr/bin/env bash
# Runs one test program of a sanitizer build. When only the leak checker crashed at exit (its
# stop-the-world tracer can fault on a thread that is going away: a fault of the checker, not
# of the test, and not a leak report) and nothing else failed, the test runs once more.
set -o pipefail
saida=$(mktemp)
trap 'rm -f "$saida"' EXIT
"$@" 2>&1 | tee "$saida"
codigo=$?
if [ "$codigo" -ne 0 ] &&
  grep -q "LeakSanitizer has encountered a fatal error" "$saida" &&
  ! grep -qE "^FAIL!|ERROR: [A-Za-z]+Sanitizer|runtime error:" "$saida"; then
  echo "rodar_teste: the leak checker crashed at exit; the test runs once more"
  "$@"
  codigo=$?
fi
exit "$codigo"
