#!/usr/bin/env bash
# Every program against a standard output that takes nothing: /dev/full, and a file under a
# file size limit (ulimit -f 1: 1024 bytes) for each output longer than that (the programs take
# no SIGXFSZ, so the write fails). Each run must end
# with exit status 1 and "PROGRAM: cannot write ..." on stderr, never 0 with its output lost.
#
# usage: bad_stdout.sh APPS_DIR SCENARIOS_DIR DATA_DIR
set -u
apps=$(realpath "${1:?usage: bad_stdout.sh APPS_DIR SCENARIOS_DIR DATA_DIR}")
scenarios=$(realpath "${2:?usage: bad_stdout.sh APPS_DIR SCENARIOS_DIR DATA_DIR}")
data=${3:?usage: bad_stdout.sh APPS_DIR SCENARIOS_DIR DATA_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/somni-bad-stdout.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
cut_rows=()
fail() {
  echo "FAIL: $*"
  status=1
}

recording=$work/recording.txt
head -n 6000 "$data/rem_eog_counts_100hz.txt" > "$recording"
{
  printf '# 3 22: 0: 0 Button Pressed\r\n'
  for _ in $(seq 60); do printf 'not a record\r\n'; done
} > "$work/bad.out"
mkdir "$work/logs"

# NAME|EXIT STATUS WITH A GOOD STDOUT|PROGRAM ARGUMENTS... (run in $work)
rows=(
  "monitor --help|0|somnilumina --help"
  "monitor --version|0|somnilumina --version"
  "sim --help|0|somnilumina-sim --help"
  "sim transcript|0|somnilumina-sim --script $scenarios/scripts/rem_cycle.script --log-dir logs"
  "check --help|0|somnilumina-check --help"
  "logcheck listing|1|somnilumina-logcheck bad.out"
  "logcheck --help|0|somnilumina-logcheck --help"
  "report summary|0|somnilumina-report $scenarios/expected/rem_cycle.out -o night.svg"
  "report --help|0|somnilumina-report --help"
  "tune table|0|somnilumina-tune recording.txt --jobs 2"
  "tune csv|0|somnilumina-tune recording.txt --csv --jobs 2"
  "tune --script-for|0|somnilumina-tune recording.txt --script-for Rem_Threshold=3"
  "tune --help|0|somnilumina-tune --help"
)

for row in "${rows[@]}"; do
  IFS='|' read -r name good command <<< "$row"
  read -r -a words <<< "$command"
  program=${words[0]}
  run=("$apps/$program" "${words[@]:1}")
  rm -rf "$work/logs"/*

  # The run with a good stdout, for its status and its output's size.
  (cd "$work" && "${run[@]}") > "$work/out" 2> "$work/err" < /dev/null
  code=$?
  [[ $code -eq $good ]] || { fail "$name: exit $code with a good stdout, not $good: $(head -c 300 "$work/err")"; continue; }
  size=$(stat -c %s "$work/out")

  rm -rf "$work/logs"/*
  (cd "$work" && "${run[@]}") > /dev/full 2> "$work/err" < /dev/null
  code=$?
  [[ $code -eq 1 ]] || fail "$name > /dev/full: exit $code, not 1"
  grep -q "^$program: cannot write" "$work/err" ||
    fail "$name > /dev/full: stderr '$(head -c 300 "$work/err")'"

  ((size > 1024)) && cut_rows+=("$name")
  if ((size > 1024)); then
    rm -rf "$work/logs"/* "$work/cut"
    (cd "$work" && ulimit -f 1 && "${run[@]}") > "$work/cut" 2> "$work/err" < /dev/null
    code=$?
    [[ $code -eq 1 ]] || fail "$name under ulimit -f 1 ($size bytes): exit $code, not 1"
    grep -q "^$program: cannot write" "$work/err" ||
      fail "$name under ulimit -f 1: stderr '$(head -c 300 "$work/err")'"
  fi
done

[[ $status -eq 0 ]] && echo "PASS: ${#rows[@]} runs against /dev/full, ${#cut_rows[@]} of them under ulimit -f 1 (${cut_rows[*]})"
exit $status
