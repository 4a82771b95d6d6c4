#!/usr/bin/env bash
# somnilumina-tune's progress line: on a terminal's stderr while a grid runs for more than a
# second (done/total, elapsed, time left), gone when the table is printed; nothing on a stderr
# that is not a terminal. script(1) gives the run a terminal.
set -u
tune=$1
command -v script >/dev/null || { echo "script(1) is missing"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
grid=Rem_Threshold=2-11
fail=0
# Resting eyes, ten replays one at a time: the recording doubles until the grid takes two
# seconds on this machine (a sanitizer's build gets there at once), so that the line shows.
# On a loaded machine one run's time says little of the next: a run on the terminal that came
# out too short to show the line (under 2.5 s, where the line is due from the second on) is
# not judged; the recording doubles again and the runs are made anew.
hours=1
attempts=0
while :; do
  awk -v n=$((hours * 360000)) 'BEGIN { print "# start 23:00:00.00"; for (i = 0; i < n; i++) print 110 + i % 2 }' \
    >"$dir/rest.txt"
  start=$(date +%s%N)
  # Not a terminal: nothing on stderr.
  "$tune" "$dir/rest.txt" --jobs 1 --grid $grid >"$dir/table2.txt" 2>"$dir/err.txt" ||
    { echo "not on a terminal: exit $?"; exit 1; }
  took_ms=$((($(date +%s%N) - start) / 1000000))
  if [ "$took_ms" -lt 2000 ] && [ "$hours" -lt 64 ]; then
    hours=$((hours * 2))
    continue
  fi
  start=$(date +%s%N)
  script -qec "'$tune' '$dir/rest.txt' --jobs 1 --grid $grid >'$dir/table.txt'" \
    "$dir/terminal.txt" >/dev/null
  rc=$?
  terminal_ms=$((($(date +%s%N) - start) / 1000000))
  attempts=$((attempts + 1))
  if grep -qE '[0-9]+/10 replays, [0-9]+ s, about [0-9]+ s left' "$dir/terminal.txt" ||
     [ "$terminal_ms" -ge 2500 ] || [ "$hours" -ge 64 ] || [ "$attempts" -ge 4 ]; then
    break
  fi
  echo "the run on the terminal took $terminal_ms ms, too short to judge: again, longer"
  hours=$((hours * 2))
done
echo "a grid of ten replays of $hours hours: $took_ms ms, on the terminal $terminal_ms ms"
[ -s "$dir/err.txt" ] && { echo "stderr not a terminal, yet: $(cat -v "$dir/err.txt" | head -c 200)"; fail=1; }
[ "$rc" -eq 0 ] || { echo "on a terminal: exit $rc"; fail=1; }
grep -qE '[0-9]+/10 replays, [0-9]+ s, about [0-9]+ s left' "$dir/terminal.txt" ||
  { echo "no progress line on the terminal in $terminal_ms ms: $(cat -v "$dir/terminal.txt" | head -c 400)"; fail=1; }
# After the last progress line the line is cleared (script(1) adds its own lines after it).
shown=$(cat -v "$dir/terminal.txt" | tr -d '\n')
last=${shown##*left^[[K}
[[ "$shown" == *'left^[[K'* && "$last" == '^M^[[K'* ]] ||
  { echo "the progress line was not cleared: ${last:0:60}"; fail=1; }
grep -q '^No recommendation' "$dir/table.txt" || { echo "no table: $(head -3 "$dir/table.txt")"; fail=1; }
grep -q 'replays' "$dir/table.txt" && { echo "the progress line reached the table"; fail=1; }
cmp -s "$dir/table.txt" "$dir/table2.txt" || { echo "the tables differ"; fail=1; }
exit $fail
