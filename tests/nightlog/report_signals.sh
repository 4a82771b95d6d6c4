#!/usr/bin/env bash
# somnilumina-report ended by SIGINT, SIGTERM or SIGHUP while it draws a long log, one picture
# a night into temporary files: the signal ends it as before (killed by that signal), and no
# temporary file is left, nor any picture (none had its name yet).
#
# usage: report_signals.sh PATH_TO_SOMNILUMINA_REPORT PATH_TO_A_ONE_NIGHT_LOG
set -u
report=${1:?usage: report_signals.sh REPORT NIGHT_LOG}
night=${2:?usage: report_signals.sh REPORT NIGHT_LOG}
work=$(mktemp -d "${TMPDIR:-/tmp}/somni-report-signals.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# 300 nights: some 15 s of drawing, far more than any try below lasts.
for _ in $(seq 300); do cat "$night"; done > "$work/long.out"
for signal in INT TERM HUP; do
  pictures=$work/$signal
  mkdir -p "$pictures"
  # A signal that arrives with its default handling kills the report, whatever it holds; one
  # that a shell started in the background ignores (SIGINT) is given back its default first.
  (trap - INT; exec "$report" "$work/long.out" -o "$pictures/n.png" > /dev/null 2>&1) &
  pid=$!
  # Until some nights are drawn, each into a temporary file of its own.
  for _ in $(seq 200); do
    [[ $(ls -A "$pictures" | wc -l) -ge 5 ]] && break
    sleep 0.05
  done
  drawn=$(ls -A "$pictures" | wc -l)
  [[ $drawn -ge 5 ]] || fail "SIG$signal: only $drawn temporary files after 10 s"
  kill -s "$signal" "$pid"
  wait "$pid"
  code=$?
  signal_number=$(kill -l "$signal")
  [[ $code -eq $((128 + signal_number)) ]] || fail "SIG$signal: exit $code, not killed by it"
  left=$(ls -A "$pictures")
  [[ -z $left ]] || fail "SIG$signal: $(echo "$left" | wc -l) files left: $(echo "$left" | head -3 | tr '\n' ' ')"
done

[[ $status -eq 0 ]] && echo "PASS"
exit $status
