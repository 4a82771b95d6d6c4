#!/usr/bin/env bash
# somnilumina-sim --seed N: two runs with one seed leave the same transcript, log and devices
# file; --show-faults lists the faults on stderr as script lines, and without it stderr stays
# quiet; the lines shown, added to the script, give the same night without the seed; --faults
# chooses the services (files alone: the disk's faults the seed gave before devices could fail);
# some seed among a few makes a record fail, and some unplugs the goggles.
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
  grep -Evq '^at [0-9]+\.[0-9]{3} (fault (append|create|remove|read|restore)|goggles (unplug|plug)|sound (lost|back)|port (taken|free))$' "$dir/a$seed/err" &&
    { echo "seed $seed: not a fault line: $(cat "$dir/a$seed/err")"; fail=1; }
  [ -s "$dir/a$seed/err" ] || { echo "seed $seed: no faults shown"; fail=1; }
  grep -q 'Could not append Out_File.' "$dir/a$seed/out" && failing_seed=$seed
  grep -q ' goggles unplug$' "$dir/a$seed/devices" && unplug_seed=$seed
  # The faults shown are the night: the script with them and without the seed gives it again.
  { cat "$script"; cat "$dir/a$seed/err"; } > "$dir/replay$seed.script"
  mkdir -p "$dir/r$seed"
  "$sim" --script "$dir/replay$seed.script" --log-dir "$dir/r$seed" --devices "$dir/r$seed/devices" \
    >"$dir/r$seed/out" 2>/dev/null
  for f in out somni.out devices; do
    [ ! -e "$dir/a$seed/$f" ] && [ ! -e "$dir/r$seed/$f" ] && continue
    cmp -s "$dir/a$seed/$f" "$dir/r$seed/$f" || { echo "seed $seed: $f differs in the replay of the faults shown"; fail=1; }
  done
  # The disk alone: only disk faults, and the terminal's hang-up only when asked for.
  "$sim" --script "$script" --log-dir "$dir/a$seed" --seed "$seed" --faults files --show-faults \
    2>"$dir/files$seed" >/dev/null
  grep -Evq '^at [0-9]+\.[0-9]{3} fault ' "$dir/files$seed" && { echo "seed $seed: --faults files: $(cat "$dir/files$seed")"; fail=1; }
  "$sim" --script "$script" --log-dir "$dir/a$seed" --seed "$seed" --faults terminal --show-faults \
    2>"$dir/term$seed" >/dev/null
  if ! grep -Eqx 'at [0-9]+\.[0-9]{3} terminal gone' "$dir/term$seed" || [ "$(wc -l < "$dir/term$seed")" -ne 1 ]; then
    echo "seed $seed: --faults terminal: $(cat "$dir/term$seed")"
    fail=1
  fi
done
[ -n "$failing_seed" ] || { echo "no seed made a record fail"; fail=1; }
[ -n "${unplug_seed:-}" ] || { echo "no seed unplugged the goggles"; fail=1; }
for bad in "x" "files,files" ""; do
  "$sim" --script "$script" --seed 1 --faults "$bad" >/dev/null 2>"$dir/bad"
  rc=$?
  [ "$rc" -eq 2 ] || { echo "--faults '$bad': exit code $rc"; fail=1; }
  grep -q -- "--faults" "$dir/bad" || { echo "--faults '$bad' message: $(cat "$dir/bad")"; fail=1; }
done
"$sim" --script "$script" --faults files >/dev/null 2>"$dir/bad"
[ $? -eq 2 ] || { echo "--faults without --seed was taken"; fail=1; }
"$sim" --script "$script" --seed x >/dev/null 2>"$dir/bad"
rc=$?
[ "$rc" -eq 2 ] || { echo "--seed x: exit code $rc"; fail=1; }
grep -q -- "--seed" "$dir/bad" || { echo "--seed x message: $(cat "$dir/bad")"; fail=1; }
exit $fail
