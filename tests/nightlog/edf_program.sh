#!/usr/bin/env bash
# The sleep lab's files through the programs: tune, the sim and the report read EDF and BDF as
# they read the text format, take an EDF+ hypnogram as --rem, refuse each bad file with its
# reason and exit status 2, and the report writes the night as EDF+.
#
# usage: edf_program.sh SIM TUNE REPORT DATA_DIR WORK_DIR
set -u
sim=$1 tune=$2 report=$3 data=$4 work=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
edf=$data/sleep_edf_sc4001_first5min_psg.edf
bdf=$data/sleep_edf_sc4001_first5min_psg.bdf
hypnogram=$data/sleep_edf_sc4001_hypnogram.edf
wake=$data/wake_eog_counts_100hz.txt
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# tune's table on the EDF and the BDF is its table on the text file started at 16:13:00.
"$tune" "$wake" --start 16:13:00 --grid "Rem_Threshold=2,3" >text.table 2>text.err || fail "tune on the text file"
for lab in "$edf" "$bdf"; do
  "$tune" "$lab" --grid "Rem_Threshold=2,3" >lab.table 2>lab.err || fail "tune on $lab: $(cat lab.err)"
  cmp -s text.table lab.table || fail "tune's table on $lab differs from the text file's: $(diff text.table lab.table | head -5)"
  grep -q 'signal "EOG horizontal" (3 of 7), 100 Hz, 5 uV a count around 110' lab.err ||
    fail "tune does not say the signal it took from $lab: $(cat lab.err)"
done
# The hypnogram as --rem: the same table as the stage table's.
"$tune" "$edf" --grid "Rem_Threshold=2" --rem "$hypnogram" >hyp.table 2>/dev/null || fail "tune --rem HYPNOGRAM"
"$tune" "$edf" --grid "Rem_Threshold=2" --rem "$data/sleep_edf_sc4001_stages.csv" >csv.table 2>/dev/null
cmp -s hyp.table csv.table || fail "--rem with the hypnogram differs from the stage table: $(diff hyp.table csv.table | head -5)"

# The sim replays the EDF as it replays the text file, from the header's start.
"$tune" "$edf" --script-for Rem_Threshold=2 >edf.script 2>/dev/null || fail "tune --script-for on the EDF"
{ echo "# start 16:13:00.00"; cat "$wake"; } >wake_started.txt
"$tune" wake_started.txt --script-for Rem_Threshold=2 >text.script 2>/dev/null
mkdir -p edf_night text_night
"$sim" --script edf.script --log-dir edf_night >edf_night/transcript 2>edf_night/err || fail "sim on the EDF: $(cat edf_night/err)"
"$sim" --script text.script --log-dir text_night >text_night/transcript 2>/dev/null || fail "sim on the text file"
cmp -s edf_night/somni.out text_night/somni.out || fail "the sim's log on the EDF differs from the text file's"
cmp -s edf_night/transcript text_night/transcript || fail "the sim's screens on the EDF differ from the text file's"
grep -q 'signal "EOG horizontal"' edf_night/err || fail "the sim does not say the signal it took"
# --sensor-file with another channel and scale.
printf 'at 0 key space\nat 0 key space\nend 10\n' >short.script
"$sim" --script short.script --log-dir edf_night --sensor-file "$edf" --channel "EEG Fpz-Cz" \
  --uv-per-count 2 --count-at-zero 100 >/dev/null 2>sensor.err ||
  fail "sim --sensor-file EDF --channel: $(cat sensor.err)"
grep -q 'signal "EEG Fpz-Cz" (1 of 7), 100 Hz, 2 uV a count around 100' sensor.err ||
  fail "sim --channel: $(cat sensor.err)"

# Bad files and options: refused with the reason, exit status 2, in every program.
head -c 100000 "$edf" >cut.edf
{ head -c 236 "$edf"; printf '11      '; tail -c +245 "$edf"; } >eleven.edf
LC_ALL=C sed 's/Sleep stage R/Sleep stage W/g' "$hypnogram" >no_rem.edf
# Noise whose first line is no value (random bytes alone may begin with a blank line or a
# comment, which would be refused otherwise).
{ printf 'noise'; head -c 1000000 /dev/urandom; } >noise.edf
expect_refused() {  # WHAT PATTERN PROGRAM ARGS...
  local what=$1 pattern=$2; shift 2
  "$@" >refused.out 2>refused.err
  local rc=$?
  [ "$rc" -eq 2 ] || fail "$what: exit $rc, not 2 ($(head -c 300 refused.err))"
  grep -q -- "$pattern" refused.err || fail "$what: '$pattern' not in: $(head -c 300 refused.err)"
  [ ! -s refused.out ] || fail "$what: output on stdout: $(head -c 200 refused.out)"
}
for program in tune report sim; do
  case $program in
    tune) run=("$tune") ;;
    report) run=("$report" "$data/../scenarios/expected/answer_alarm.out" -o "$work/x.png" --recording) ;;
    sim) run=("$sim" --script short.script --log-dir edf_night --sensor-file) ;;
  esac
  expect_refused "$program: a cut EDF" "cut short: it ends inside data record" "${run[@]}" cut.edf
  expect_refused "$program: a wrong record count" "a wrong record count: it holds 10 data records, its header says 11" "${run[@]}" eleven.edf
  expect_refused "$program: a missing channel" 'no signal labelled "EOG left"' "${run[@]}" "$edf" --channel "EOG left"
  expect_refused "$program: a channel too slow" '"Temp rectal" at 1 Hz cannot be resampled' "${run[@]}" "$edf" --channel "Temp rectal"
  expect_refused "$program: noise named .edf" "not a sensor value" "${run[@]}" noise.edf
  expect_refused "$program: a bad scale" "uv-per-count needs a number of microvolts above 0" "${run[@]}" "$edf" --uv-per-count -5
done
expect_refused "tune: a hypnogram without REM" "no REM in the hypnogram" "$tune" "$edf" --rem no_rem.edf
[ ! -e x.png ] || fail "the report wrote a picture for a bad recording"

# The night as EDF+ is whole or not at all: under a file-size limit that cuts it, exit 1, and
# neither the file nor a temporary one is left.
mkdir -p limited
(cd limited && ulimit -f 100 &&
  "$report" "$data/../scenarios/expected/whole_night.out" --recording "$wake" -o night.edf \
    >report.out 2>report.err)
rc=$?
[ "$rc" -eq 1 ] || fail "an EDF+ export cut by ulimit -f: exit $rc, not 1"
grep -q "night.edf: cannot be written" limited/report.err || fail "the cut export is not said: $(cat limited/report.err)"
# A whole export: the summary names the file it wrote, not a picture.
mkdir -p whole
(cd whole && "$report" "$data/../scenarios/expected/whole_night.out" --recording "$wake" -o night.edf \
  >report.out 2>report.err) || fail "an EDF+ export: $(cat whole/report.err)"
grep -qx "  file                    night.edf" whole/report.out && ! grep -q "picture" whole/report.out ||
  fail "the EDF+ export's summary: $(cat whole/report.out)"
leftover=$(find limited -mindepth 1 ! -name 'report.*')
[ -z "$leftover" ] || fail "the cut export left files behind: $leftover"

# The README's example on the installed lab files is what tune prints.
readme=$data/../../README.md
command='somnilumina-tune sleep_edf_sc4001_first5min_psg.edf --channel "EOG horizontal" --rem sleep_edf_sc4001_hypnogram.edf --grid "Rem_Threshold=2/4,Min_Rem_Interval=300"'
awk -v line="\$ $command" '$0 == line { f = 1; next } f && /^```/ { exit } f' "$readme" >readme.want
[ -s readme.want ] || fail "the README has no example of: $command"
(cd "$data" && eval "\"$tune\" ${command#somnilumina-tune }") >readme.got 2>/dev/null
cmp -s readme.want readme.got || fail "the README's EDF example prints otherwise: $(diff readme.want readme.got | head -5)"

exit "$failed"
