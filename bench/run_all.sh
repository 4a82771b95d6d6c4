#!/usr/bin/env bash
# Runs every benchmark and prints the table of their figures beside their targets, with the
# machine they ran on. Each benchmark's whole output is kept in build/default/bench/results/.
#   bash bench/run_all.sh            (or: bash scripts/somni.sh bench, which builds first)
#   bash bench/run_all.sh NAME...    only the benchmarks named
# Expects a default build (cmake --preset default && cmake --build --preset default).
set -uo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build/default

# One line per benchmark: name | command (a path under the build directory, then its
# arguments) | the lines of its output that go into the table (an extended regular expression;
# empty: the lines that name a target). Adding a benchmark is adding its line here.
benchmarks=(
  "level | bench/level/bench_level | ^BM_|target"
  "log   | bench/log/bench_log     | median|flush cost|records appended"
  "stick | bench/stick/bench_stick |"
  "tick  | bench/tick/bench_tick   |"
  "tune  | bench/tune/bench_tune   |"
  "sim   | bench/sim/bench_sim     | target|not measured|tmpfs"
  "monitor_cpu | bench/monitor_cpu/bench_monitor_cpu 15 5 | median|overall"
)

trim() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  printf '%s' "${text%"${text##*[![:space:]]}"}"
}

results=$build/bench/results
mkdir -p "$results"
cpu=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')
machine="$(nproc) cores, ${cpu:-unknown CPU}, $(uname -sr)"
echo "machine: $machine"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo

summary=()
failed=0
for entry in "${benchmarks[@]}"; do
  IFS='|' read -r name command pattern <<<"$entry"
  name=$(trim "$name") command=$(trim "$command") pattern=$(trim "$pattern")
  pattern=${pattern:-target|not measured}
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  read -r program arguments <<<"$command"
  if [ ! -x "$build/$program" ]; then
    echo "== $name: $build/$program is not built"
    summary+=("$name"$'\t'"not built")
    failed=1
    continue
  fi
  echo "== $name: $command"
  start=$(date +%s%N)
  # shellcheck disable=SC2086 # the arguments are words
  "$build/$program" $arguments 2>&1 | tee "$results/$name.txt"
  status=${PIPESTATUS[0]}
  tenths=$((($(date +%s%N) - start) / 100000000))
  [ "$status" -eq 0 ] || failed=1
  echo
  # The figures beside their targets.
  found=0
  while IFS= read -r line; do
    summary+=("$name"$'\t'"$(echo "$line" | sed 's/^ *//')")
    found=1
  done < <(grep -E -i -- "$pattern" "$results/$name.txt")
  [ "$found" -eq 1 ] || summary+=("$name"$'\t'"(no target line; see $results/$name.txt)")
  summary+=("$name"$'\t'"ran $((tenths / 10)).$((tenths % 10)) s, exit code $status")
done

echo "== table ($machine)"
printf '| %-8s | %s\n' "bench" "figure beside its target"
printf '|----------|--------------------------------------------------------------\n'
for row in "${summary[@]}"; do
  IFS=$'\t' read -r name text <<<"$row"
  printf '| %-8s | %s\n' "$name" "$text"
done
exit $failed
