#!/usr/bin/env bash
# Text from outside reaches the terminal escaped, whichever program prints it: the log's path in
# the monitor's and the sim's refusal of a log that another program holds (a folder named with
# ESC and BEL), a bad argument of every program, a file name in the log checker's listing and
# messages. Each case: the exit status, "\x1B" where the byte was, and no control byte but the
# line end on stdout or stderr.
#
# usage: escaped_outside_text.sh APPS_DIR SCRIPT
set -u
apps=$(realpath "${1:?usage: escaped_outside_text.sh APPS_DIR SCRIPT}")
script=$(realpath "${2:?usage: escaped_outside_text.sh APPS_DIR SCRIPT}")
work=$(mktemp -d "${TMPDIR:-/tmp}/somni-escaped.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

esc=$'\e'
bel=$'\a'
odd="$work/night${esc}[31m${bel}"
mkdir "$odd"
printf '# 3 22: 0: 0 Button Pressed\r\nnot a record\r\n' > "$odd/bad${esc}[2J.out"

# check NAME WANTED_EXIT WANTED_TEXT COMMAND...: run in $odd, stdin from /dev/null.
check() {
  local name=$1 wanted=$2 text=$3
  shift 3
  (cd "$odd" && "$@" 9>&-) < /dev/null > "$work/out" 2> "$work/err"
  local code=$?
  [[ $code -eq $wanted ]] || fail "$name: exit $code, not $wanted ($(cat -v "$work/err"))"
  if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$work/out" "$work/err"; then
    fail "$name: a raw control byte reached the terminal: $(cat -v "$work/out" "$work/err")"
  fi
  grep -qF -- "$text" "$work/out" "$work/err" ||
    fail "$name: '$text' not said: $(cat -v "$work/out" "$work/err")"
}

# The log held by another program: this shell's open file, locked as a monitor or a sim locks
# it.
exec 9> "$odd/somni.out"
flock -x 9 || fail "flock took no lock on the log"
shown='night\x1B[31m\x07/somni.out is in use by'
check "monitor, its log held" 1 "$shown" "$apps/somnilumina"
check "sim, its log held" 1 "$shown" "$apps/somnilumina-sim" --script "$script"
check "sim --log-dir, its log held" 1 "$shown" "$apps/somnilumina-sim" --script "$script" --log-dir "$odd"
exec 9>&-

# A bad argument of every program.
for program in somnilumina somnilumina-sim somnilumina-check somnilumina-logcheck \
  somnilumina-report somnilumina-tune; do
  check "$program, a bad option" 2 "$program: unknown option '--b\\x1B[2J'" "$apps/$program" "--b${esc}[2J"
done
check "sim, a bad value" 2 "not 'x\\x1B[2J'" "$apps/somnilumina-sim" --speed "x${esc}[2J"
check "report, a bad value" 2 "not 'x\\x1B[2J'" "$apps/somnilumina-report" --night "x${esc}[2J"
check "report, a missing log" 2 "no\\x1B[2J.out" "$apps/somnilumina-report" "no${esc}[2J.out"
check "tune, a missing recording" 2 "no\\x1B[2J.txt" "$apps/somnilumina-tune" "no${esc}[2J.txt"
check "logcheck, a missing log" 2 "no\\x1B[2J.out" "$apps/somnilumina-logcheck" "no${esc}[2J.out"
check "logcheck, a bad log's listing" 1 'bad\x1B[2J.out:2: ' "$apps/somnilumina-logcheck" "bad${esc}[2J.out"

[[ $status -eq 0 ]] && echo "PASS"
exit $status
