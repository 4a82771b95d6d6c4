#!/usr/bin/env bash
# The reliability figures in one table: kill runs (sim and host), orderly ends (sim and host),
# the script reader against mutated scripts (in the sanitizer build when it is there), each disk
# fault kind, logcheck's and the report's peak memory on a 500 MB log and a 50 MB log of empty
# lines, and the 24-hour soak with the sim's peak memory over 1 hour and over 24 hours of
# the same night (its script with an end request at 1 hour, and whole); what else on the machine
# could stop the night: a file-size limit (ulimit -f) for the sim, the recorder and the monitor,
# and a second program on a log in use (two sims; a sim and the monitor in one folder); 1,000
# seeded nights with faults of every service, and 24 hours of a device or disk fault every few
# minutes.
#   bench/reliability/table.sh [--publish] [BUILD_DIR [SANITIZE_BUILD_DIR]]
#   (default build/default and build/sanitize; SOMNI_KILL_SEED, SOMNI_SOAK_SEED and
#   SOMNI_MUTATE_SEED repeat a run). With --publish the table also replaces the one in
#   docs/developers.md (the block under "## Reliability" that starts with "Reliability ("), so
#   that the published table is always one run's.
# The parallel port's rows (another program claims the held port, the check beside the
# monitor, the port let go) need a real port and run in the device rig (scripts/hil/run.sh).
set -u

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
publish=no
if [[ ${1:-} == --publish ]]; then
  publish=yes
  shift
fi
build=${1:-$top/build/default}
sanitize=${2:-$top/build/sanitize}
apps=$build/apps
tests=$top/tests/reliability
log=$(mktemp "${TMPDIR:-/tmp}/somni-reliability.XXXXXX")
trap 'rm -f "$log"; rm -rf "${keep:-}"' EXIT

run() {  # run DESCRIPTION COMMAND...: the command's RESULT lines go to the table's log
  echo "== $1" >&2
  "${@:2}" 2>&1 | tee -a "$log" | grep -E '^(RESULT|FAIL|SKIP)' >&2
}

mutator=$build/tests/reliability/reliability_mutate_scripts
mutate_build="normal build"
if [[ -x $sanitize/tests/reliability/reliability_mutate_scripts ]]; then
  mutator=$sanitize/tests/reliability/reliability_mutate_scripts
  mutate_build="ASan+UBSan build"
fi
check=$build/tests/reliability/reliability_night_check

run "kill runs, sim" bash "$tests/kill_sim.sh" "$apps/somnilumina-sim" "$apps/somnilumina-logcheck"
run "kill runs, host" bash "$tests/kill_host.sh" "$apps/somnilumina" "$apps/somnilumina-logcheck"
run "orderly ends, host" bash "$tests/orderly_ends.sh" "$apps/somnilumina" "$apps/somnilumina-logcheck"
run "orderly ends, sim" bash "$tests/orderly_ends.sh" "$apps/somnilumina-sim" "$apps/somnilumina-logcheck"
run "mutated scripts ($mutate_build)" "$mutator" "$top/tests/scenarios/scripts"
run "disk faults" bash "$tests/log_faults.sh" "$apps/somnilumina-sim" "$check"
run "logs in bounded memory" bash "$top/bench/reliability/log_memory.sh" "$build"
run "soak, 24 hours" bash "$tests/soak.sh" "$apps/somnilumina-sim" "$check" "$apps/somnilumina-logcheck" 24
run "seeded nights" "$build/tests/reliability/reliability_seeded_nights" --nights 1000 --jobs 2 \
  ${SOMNI_NIGHTS_SEED:+--seed "$SOMNI_NIGHTS_SEED"} "$top/tests/data"
run "24 hours of device and disk faults" "$build/bench/reliability/bench_fault_night"
run "file-size limit, sim and recorder" bash "$tests/file_size_limit.sh" "$apps/somnilumina-sim" "$check" \
  "$build/tests/check/virtual_stick_recorder"
run "second writer, two sims" bash "$tests/second_writer.sh" "$apps/somnilumina-sim"
terminal_case() {  # terminal_case CASE: the monitor's terminal test case, as a RESULT line
  local code
  bash "$top/tests/terminal/monitor_test.sh" "$apps/somnilumina" "$1" "$apps/somnilumina-sim"
  code=$?
  echo "RESULT terminal_$1 passed=$((code == 0 ? 1 : 0)) skipped=$((code == 77 ? 1 : 0))"
}
run "file-size limit, monitor in tmux" terminal_case size_limit
run "second writer, monitor and sim in tmux" terminal_case second_writer

# Memory: the same seeded night, its script ended at 1 hour and whole, each run alone: the peak
# resident size. The same script both times, so that only the hours differ.
seed=${SOMNI_SOAK_SEED:-$(sed -nE 's/^RESULT soak .* seed=([0-9]+).*/\1/p' "$log" | tail -n 1)}
keep=$(mktemp -d)
SOMNI_SOAK_KEEP=$keep bash "$tests/soak.sh" "$apps/somnilumina-sim" "$check" "$apps/somnilumina-logcheck" 24 "$seed" > /dev/null
{ cat "$keep/night.script"; echo "end 3600"; } > "$keep/hour.script"
peak() {  # peak SCRIPT
  (cd "$keep" && rm -f somni.out && "$build/bench/reliability/reliability_peak_rss" "$apps/somnilumina-sim" --script "$1" 2>&1 > /dev/null) |
    sed -nE 's/^peak_rss_kb=([0-9]+)$/\1/p'
}
rss1=$(peak hour.script)
rss24=$(peak night.script)

get() {  # get RESULT_NAME FIELD
  sed -nE "s/^RESULT $1 .*\\b$2=([0-9]+).*/\\1/p" "$log" | tail -n 1
}
or_none() { [[ -n $1 ]] && echo "$1" || echo "-"; }
row() { printf '%-34s %s\n' "$1" "$2"; }

passed() {  # passed NAME: the terminal case's outcome in a word
  if [[ $(get "$1" skipped) == 1 ]]; then echo "skipped (no tmux)";
  elif [[ $(get "$1" passed) == 1 ]]; then echo "passed"; else echo "failed"; fi
}

table() {
echo "Reliability ($(date -u +%Y-%m-%d), $(nproc) cores)"
row "what" "figures"
row "kills, sim (SIGKILL, --speed 30)" "runs $(or_none "$(get kills_sim runs)"), clean $(or_none "$(get kills_sim clean)")"
row "kills, host in tmux" "runs $(or_none "$(get kills_host runs)"), clean $(or_none "$(get kills_host clean)")"
row "orderly ends, host" "tries $(or_none "$(get orderly_ends_host tries)"), passed $(or_none "$(get orderly_ends_host passed)") (SIGINT, SIGTERM, SIGHUP, SIGQUIT, F1)"
row "orderly ends, sim" "tries $(or_none "$(get orderly_ends_sim tries)"), passed $(or_none "$(get orderly_ends_sim passed)") (SIGINT, SIGTERM, SIGHUP, SIGQUIT, F1)"
row "mutated scripts ($mutate_build)" "cases $(or_none "$(get mutated_scripts cases)"), crashes $(or_none "$(get mutated_scripts crashes)"), hangs $(or_none "$(get mutated_scripts hangs)"), sanitizer reports $(or_none "$(get mutated_scripts sanitizer)")"
for kind in append create read remove; do
  row "log fault: $kind" "records lost $(or_none "$(get "log_fault_$kind" lost)"), left broken $(or_none "$(get "log_fault_$kind" extra)"), bad lines $(or_none "$(get "log_fault_$kind" bad)")"
done
row "soak (sim, seeded faults)" "hours $(or_none "$(get soak hours)"), records $(or_none "$(get soak records)"), lost $(or_none "$(get soak lost)"), peak memory 1 h $(or_none "$rss1") kB, 24 h $(or_none "$rss24") kB"
row "seeded nights (sim, 2 jobs)" "nights $(or_none "$(get seeded_nights nights)"), failed $(or_none "$(get seeded_nights failed)"); faults drawn: files $(or_none "$(get seeded_nights files)"), goggles $(or_none "$(get seeded_nights goggles)"), sound $(or_none "$(get seeded_nights sound)"), port $(or_none "$(get seeded_nights port)"), terminal $(or_none "$(get seeded_nights terminal)"); $(or_none "$(get seeded_nights virtual_hours)") virtual hours in $(sed -nE 's/^RESULT seeded_nights .* seconds=([0-9.]+).*/\1/p' "$log" | tail -n 1) s"
row "24 h, a fault every few minutes" "faults $(or_none "$(get fault_night faults)"), peak memory 1 h $(or_none "$(get fault_night rss1_kb)") kB, 24 h $(or_none "$(get fault_night rss24_kb)") kB, log $(or_none "$(get fault_night lines)") lines valid and as the screen says: $( [[ $(get fault_night passed) == 1 ]] && echo yes || echo no)"
row "big logs, peak memory" "logcheck: $(or_none "$(get log_memory valid_mb)") MB valid $(or_none "$(get log_memory logcheck_valid_kb)") kB, $(or_none "$(get log_memory empty_mb)") MB empty lines $(or_none "$(get log_memory logcheck_empty_kb)") kB; report (last night drawn): $(or_none "$(get log_memory report_valid_kb)") kB, $(or_none "$(get log_memory report_empty_kb)") kB, one night of $(or_none "$(get log_memory one_night_mb)") MB $(or_none "$(get log_memory report_one_night_kb)") kB, of as many button records $(or_none "$(get log_memory report_buttons_kb)") kB, of event records $(or_none "$(get log_memory report_events_kb)") kB, its overview $(or_none "$(get log_memory report_events_overview_kb)") kB, of settings changes $(or_none "$(get log_memory report_settings_kb)") kB"
row "size limit, sim (ulimit -f)" "exit $(or_none "$(get size_limit_sim exit)"), records lost $(or_none "$(get size_limit_sim lost)"), left broken $(or_none "$(get size_limit_sim extra)"), bad lines $(or_none "$(get size_limit_sim bad)")"
row "size limit, recorder" "exit $(or_none "$(get size_limit_recorder exit)") with its message, the file ends on a whole line: $(sed -nE 's/^RESULT size_limit_recorder .*whole=([a-z]+).*/\1/p' "$log" | tail -n 1)"
row "size limit, monitor in tmux" "$(passed terminal_size_limit) (one message a record, exit 0, the log whole)"
row "second writer, two sims" "refused $(or_none "$(get second_writer refused)") of 2 (same folder, --log-dir), first night intact: $(sed -nE 's/^RESULT second_writer .*log_intact=([a-z]+).*/\1/p' "$log" | tail -n 1); started together, the later refused at its log check: $(sed -nE 's/^RESULT second_writer .*race_refused=([a-z]+).*/\1/p' "$log" | tail -n 1)"
row "second writer, monitor and sim" "$(passed terminal_second_writer) (each refused beside the other, naming its process)"
echo "seeds: kills $(get kills_sim seed), mutations $(get mutated_scripts seed), soak $(get soak seed), seeded nights $(get seeded_nights seed)"
}

echo
table
if [[ $publish == yes ]]; then
  # The block under "## Reliability" that starts with "Reliability (", and the line before it
  # that says how many cores the run had.
  text=$(table)
  TABLE=$text CORES=$(nproc) python3 - "$top/docs/developers.md" << 'PYTHON'
import os, re, sys
path = sys.argv[1]
readme = open(path, encoding="utf-8").read()
section = readme.index("## Reliability")
found = re.compile(r"A run, on \d+ cores:\n\n```\nReliability \(.*?\n```\n", re.S).search(readme, section)
if not found:
    sys.exit(path + ": no reliability table under '## Reliability' to replace")
block = "A run, on %s cores:\n\n```\n%s\n```\n" % (os.environ["CORES"], os.environ["TABLE"])
open(path, "w", encoding="utf-8").write(readme[:found.start()] + block + readme[found.end():])
PYTHON
  echo "docs/developers.md: the reliability table replaced by this run's"
fi
