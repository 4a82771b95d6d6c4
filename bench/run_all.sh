#!/usr/bin/env bash
# Runs every benchmark, one after the other, and prints the table of their figures beside their
# targets as Markdown, headed by the date, the commit and the machine of the run. Each
# benchmark's whole output is kept in build/default/bench/results/, the table in table.md there.
#   bash bench/run_all.sh            (or: bash scripts/somni.sh bench, which builds first)
#   bash bench/run_all.sh NAME...    only the benchmarks named
# Exit status 0 when every benchmark ran and met its targets, 1 when one missed a target or did
# not run (each benchmark exits 1 when a target of its own is missed).
#   bash bench/run_all.sh --readme   all of them, and the table written into bench/README.md in
#                                    place of the last one (between its two run_all marks)
# Expects a default build (cmake --preset default && cmake --build --preset default).
set -uo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build/default
readme=$top/bench/README.md
begin_mark='<!-- run_all.sh: begin -->'
end_mark='<!-- run_all.sh: end -->'

# One line per benchmark: name | command (a path under the build directory, then its
# arguments) | the lines of its output that go into the table (an extended regular expression;
# empty: the lines that name a target). Adding a benchmark is adding its line here.
benchmarks=(
  "level   | bench/level/bench_level             | ^BM_|target"
  "format  | bench/format/bench_format           | same bytes|^status line|record +[0-9]|target"
  "log     | bench/log/bench_log                 | median|flush cost|records appended"
  "stick   | bench/stick/bench_stick             |"
  "tick    | bench/tick/bench_tick               |"
  "startup | bench/startup/bench_startup         | PASS|FAIL|\(info\)"
  "tune    | bench/tune/bench_tune               |"
  "sim     | bench/sim/bench_sim                 | target|not measured|tmpfs"
  "monitor_cpu | bench/monitor_cpu/bench_monitor_cpu 15 5 | median|overall|all along"
  "nights  | bench/reliability/bench_nights       | nights/s|ratio|target"
  "fault_night | bench/reliability/bench_fault_night | faults|peak memory|target"
)

write_readme=0
if [ "${1:-}" = "--readme" ]; then
  write_readme=1
  shift
  if [ $# -gt 0 ]; then
    echo "run_all.sh: --readme runs every benchmark: it takes no names" >&2
    exit 2
  fi
  if ! grep -qxF -- "$begin_mark" "$readme" || ! grep -qxF -- "$end_mark" "$readme"; then
    echo "run_all.sh: $readme has not the two lines $begin_mark and $end_mark" >&2
    exit 2
  fi
fi

trim() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  printf '%s' "${text%"${text##*[![:space:]]}"}"
}

# A figure as a table cell: as code, so that its columns stay; a '|' in it escaped.
cell() {
  local text=${1//|/\\|}
  # shellcheck disable=SC2016 # the backticks are Markdown's
  printf '`%s`' "$text"
}

results=$build/bench/results
mkdir -p "$results"
cpu=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')
machine="$(nproc) cores, ${cpu:-unknown CPU}, $(uname -sr)"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
commit=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)
branch=$(git -C "$top" rev-parse --abbrev-ref HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$top" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  commit="$commit with uncommitted changes"
fi
date=$(date -u '+%Y-%m-%d %H:%M UTC')
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
run_start=$(date +%s)
echo "machine: $machine"
echo "date:    $date, commit $commit (branch $branch), ${build_type:-unknown} build"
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
    summary+=("$name"$'\t'"$(trim "$line")")
    found=1
  done < <(grep -E -i -- "$pattern" "$results/$name.txt")
  [ "$found" -eq 1 ] || summary+=("$name"$'\t'"(no target line; see $results/$name.txt)")
  verdict=""
  [ "$status" -eq 0 ] || verdict=": FAILED (a target missed, or the run did not finish)"
  summary+=("$name"$'\t'"ran $((tenths / 10)).$((tenths % 10)) s, exit code $status$verdict")
done
seconds=$(($(date +%s) - run_start))
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

table=$results/table.md
{
  echo "Date $date, commit \`$commit\` (branch \`$branch\`), ${build_type:-unknown} build."
  echo "Machine: $machine; load average $load_before at the start, $load_after at the end."
  echo "The whole run took $((seconds / 60)) min $((seconds % 60)) s."
  if [ "$failed" -ne 0 ]; then
    echo
    echo "**Not every target was met**: the rows that say FAILED (exit code 1 is a target missed)."
  fi
  echo
  echo "| bench | figure beside its target |"
  echo "|---|---|"
  for row in "${summary[@]}"; do
    IFS=$'\t' read -r name text <<<"$row"
    echo "| $name | $(cell "$text") |"
  done
} >"$table"
echo "== table"
cat "$table"

if [ "$write_readme" -eq 1 ]; then
  # The lines up to the begin mark, the table, the lines from the end mark on.
  updated=$(mktemp "$readme.XXXXXX")
  {
    sed -n "1,/^$begin_mark\$/p" "$readme"
    cat "$table"
    sed -n "/^$end_mark\$/,\$p" "$readme"
  } >"$updated" && cat "$updated" >"$readme"
  rm -f "$updated"
  echo "== written into $readme"
fi
exit $failed
