#!/usr/bin/env bash
# Without --script the simulator needs stdin and stdout on a terminal: otherwise one clear line
# on stderr, exit code 2, and no log left behind.
#
# usage: needs_terminal_test.sh PATH_TO_SOMNILUMINA_SIM
set -u

program=${1:?usage: needs_terminal_test.sh PATH_TO_SOMNILUMINA_SIM}
work=$(mktemp -d "${TMPDIR:-/tmp}/somni-needs-tty.XXXXXX")
trap 'rm -rf "$work"' EXIT
expected='somnilumina-sim: without --script the simulator needs a terminal'
status=0

# check NAME COMMAND...: runs COMMAND in the work directory, stderr to a file.
check() {
  local name=$1
  shift
  (cd "$work" && "$@") 2> "$work/err" > "$work/out"
  local code=$?
  if [[ $code -ne 2 ]]; then
    echo "FAIL ($name): exit code $code, not 2"
    status=1
  fi
  if [[ $(cat "$work/err") != "$expected" ]]; then
    echo "FAIL ($name): stderr is '$(cat "$work/err")'"
    status=1
  fi
  if [[ -s $work/out || -e $work/somni.out ]]; then
    echo "FAIL ($name): it wrote output or a log"
    status=1
  fi
}

check "stdin from /dev/null" "$program" < /dev/null
check "stdin from a pipe, with options" bash -c "echo x | '$program' --speed 10 --cycle 90"
((status == 0)) && echo "PASS: no terminal, a clear message and exit code 2"
exit $status
