#!/usr/bin/env bash
# somnilumina-sim --seed N: two runs with one seed leave the same transcript, log and devices
# file; --show-faults lists the faults on stderr as script lines, and without it stderr stays
# quiet; some seed among a few makes a record fail.
set -u
sim=$1
script=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
run() {  # run NAME ARGS...: outputs in $dir/NAME/
  local name=$1
  shift
  mkdir -p "$dir/$name"
  "$sim" --script "$script" --log-dir "$dir/$name" --devices "$dir/$name/devices" "$@" \
    >"$dir/$name/out" 2>"$dir/$name/err"
  local rc=$?
  [ "$rc" -eq 0 ] || { echo "$name: exit code $rc"; fail=1; }
}
failing_seed=
for seed in 1 2 3 4 5 6 7 8; do
  run "a$seed" --seed "$seed" --show-faults
  run "b$seed" --seed "$seed"
  for f in out somni.out devices; do
    # A removed log may be missing after both runs.
    [ ! -e "$dir/a$seed/$f" ] && [ ! -e "$dir/b$seed/$f" ] && continue
    cmp -s "$dir/a$seed/$f" "$dir/b$seed/$f" || { echo "seed $seed: $f differs between runs"; fail=1; }
  done
  [ -s "$dir/b$seed/err" ] && { echo "seed $seed: stderr without --show-faults: $(cat "$dir/b$seed/err")"; fail=1; }
  grep -Evq '^at [0-9]+\.[0-9]{3} fault (append|create|remove|read|restore)$' "$dir/a$seed/err" &&
    { echo "seed $seed: not a fault line: $(cat "$dir/a$seed/err")"; fail=1; }
  [ -s "$dir/a$seed/err" ] || { echo "seed $seed: no faults shown"; fail=1; }
  grep -q 'Could not append Out_File.' "$dir/a$seed/out" && failing_seed=$seed
done
[ -n "$failing_seed" ] || { echo "no seed made a record fail"; fail=1; }
"$sim" --script "$script" --seed x >/dev/null 2>"$dir/bad"
rc=$?
[ "$rc" -eq 2 ] || { echo "--seed x: exit code $rc"; fail=1; }
grep -q -- "--seed" "$dir/bad" || { echo "--seed x message: $(cat "$dir/bad")"; fail=1; }
exit $fail
