#!/usr/bin/env bash
# Every program against one table of bad outputs and bad inputs.
#
# Outputs: /dev/full, a file-size limit (ulimit -f), a full tmpfs, a log held by a running
# program, the program's own log, one of its inputs, a link to each of those, a plain link and
# a long name. Inputs: a FIFO, /proc/self/pagemap, 1 GB of noise, a 1 MB line, and the sleep
# lab's format gone bad: 1 GB of noise behind an EDF's header, a cut EDF. Each row names
# the program and what it is given, and passes when the program gives its expected outcome:
# a refusal or failure with a message naming the file and exit 1 or 2, every file it must not
# touch byte for byte as it was, no temporary file left in the folder, and for inputs an end
# within the time and memory given (ulimit -v), never a hang on a FIFO. A name that may be
# written (a plain link, a long name) must be written, with exit 0, and the link's target left
# as it was.
#
# Rows whose fix belongs to work not yet here are listed in PENDING with the reason: they are
# run, and reported as "not yet" while they fail; one that passes fails the table, so that
# the list is kept true.
#
# The full-tmpfs rows mount a small tmpfs in a private mount namespace (unshare -m): they need
# root, and say SKIP otherwise.
#
# usage: bad_files_table.sh SIM REPORT TUNE LOGCHECK MONITOR RECORDER SCRIPT RECORDING
set -u
if [[ ${1:-} == --in-namespace ]]; then
  in_namespace=1
  shift
else
  in_namespace=0
fi
sim=${1:?usage: bad_files_table.sh SIM REPORT TUNE LOGCHECK MONITOR RECORDER SCRIPT RECORDING}
report=${2:?} tune=${3:?} logcheck=${4:?} monitor=${5:?} recorder=${6:?} night_script=${7:?}
recording=${8:?}
shift 8
# Each row runs in a folder of its own: every path absolute.
sim=$(realpath "$sim") report=$(realpath "$report") tune=$(realpath "$tune")
logcheck=$(realpath "$logcheck") monitor=$(realpath "$monitor") recorder=$(realpath "$recorder")
night_script=$(realpath "$night_script") recording=$(realpath "$recording")

# Rows not yet passing, each with why (none now).
declare -A PENDING=()

Input_Seconds=30       # an input row's time, a FIFO that is waited for included
Memory_Kb=700000       # an input row's address space: far less than the 1 GB of noise
# The sanitizers reserve terabytes of address space: there memory is not bounded, and the rows
# that only a memory bound fails are not run.
sanitized=0
if ldd "$sim" 2> /dev/null | grep -q 'libasan'; then
  sanitized=1
  Memory_Kb=unlimited
fi
status=0
passed=0
failed=0
pending=0
skipped=0

if [[ $in_namespace -eq 1 ]]; then
  work=${TABLE_WORK:?}
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/somni-bad-files.XXXXXX")
  trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
fi

# --- the results -----------------------------------------------------------------------------

result() {  # ROW_ID OK(0/1) WHY
  local id=$1 ok=$2 why=$3
  if [[ $sanitized -eq 1 && $id == *:noise && -n ${PENDING[$id]+x} ]]; then
    skip "$id: the memory bound it needs is not set under the sanitizers"
    return
  fi
  if [[ -n ${PENDING[$id]+x} ]]; then
    if [[ $ok -eq 0 ]]; then
      echo "not yet: $id: $why (${PENDING[$id]})"
      pending=$((pending + 1))
    else
      echo "FAIL: $id passes now: take it off the pending list"
      failed=$((failed + 1))
      status=1
    fi
    return
  fi
  if [[ $ok -eq 1 ]]; then
    echo "pass: $id"
    passed=$((passed + 1))
  else
    echo "FAIL: $id: $why"
    failed=$((failed + 1))
    status=1
  fi
}

skip() {
  echo "SKIP: $1"
  skipped=$((skipped + 1))
}

# --- the fixture -----------------------------------------------------------------------------

short_script=$work/short.script
printf 'at 0 key space\nat 0 key space\nat 1 key F1\n' > "$short_script"
if [[ $in_namespace -eq 0 ]]; then
  mkdir -p "$work/night"
  # A night with a log and a devices file of some size (tens of kB), for the report and the sim.
  (cd "$work/night" && "$sim" --script "$night_script" > /dev/null 2>&1)
  [[ -s $work/night/somni.out ]] || { echo "FAIL: the fixture night gave no log"; exit 1; }
  # Noise: random bytes, then a hole to 1 GB (a sparse file: made at once, reads as zeros).
  head -c 1048576 /dev/urandom > "$work/noise"
  truncate -s 1G "$work/noise"
  { head -c 1048576 /dev/zero | tr '\0' '7'; echo; } > "$work/long-line"
  mkfifo "$work/fifo"
  # An EDF's header (the lab's file beside the recording) over 1 GB of noise, and the file cut.
  lab_edf=$(dirname "$recording")/sleep_edf_sc4001_first5min_psg.edf
  { head -c 2048 "$lab_edf"; head -c 1048576 /dev/urandom; } > "$work/edf-noise.edf"
  truncate -s 1G "$work/edf-noise.edf"
  head -c 100000 "$lab_edf" > "$work/cut.edf"
  # A log with 200 bad lines, for a listing of some kB.
  for _ in $(seq 200); do echo "not a record"; done > "$work/bad.out"
fi
night_log=$work/night/somni.out

held_pid=
hold() {  # FILE: a running program holds FILE as its log (an flock(2) write lock)
  # The holder is this one process, the lock's owner in /proc/locks.
  (exec 9>> "$1" && flock -x 9 && exec sleep 600) &
  held_pid=$!
  for _ in $(seq 100); do
    grep -q "FLOCK.*WRITE" /proc/locks 2> /dev/null && grep -q " $held_pid " /proc/locks && return
    sleep 0.02
  done
}
let_go() {
  [[ -n $held_pid ]] && kill "$held_pid" 2> /dev/null && wait "$held_pid" 2> /dev/null
  held_pid=
}

listing() { (cd "$1" && ls -A | sort); }
digest() { if [[ -e $1 ]]; then sha1sum < "$1"; else echo none; fi; }

# Runs the command with the limits asked for; out and err in $row/out, $row/err; the exit code
# in $code. FILE_LIMIT in kB blocks ("" for none), STDOUT a file or device. stderr goes through a
# pipe to a writer outside the limits, so that a message about a file size limit can be kept.
run() {  # ROW_DIR STDOUT FILE_LIMIT SECONDS -- COMMAND...
  local dir=$1 stdout=$2 limit=$3 seconds=$4
  shift 5
  (
    cd "$dir" || exit 99
    ulimit -v "$Memory_Kb"
    [[ -n $limit ]] && ulimit -f "$limit"
    exec timeout -s KILL "$seconds" "$@" 2>&1 > "$stdout"
  ) < /dev/null | cat > "$dir/err"
  code=${PIPESTATUS[0]}
}

# --- the programs, each writing OUTPUT -------------------------------------------------------
# Each sets up its row in $row and runs the program with OUTPUT as the file it writes.

program_writes() {  # PROGRAM OUTPUT LIMIT
  local program=$1 output=$2 limit=$3
  case $program in
    sim:--devices)
      run "$row" /dev/null "$limit" 60 -- "$sim" --script "$night_script" --log-dir "$row/log" \
        --devices "$output" ;;
    sim:stdout)
      run "$row" "$output" "$limit" 60 -- "$sim" --script "$night_script" --log-dir "$row/log" ;;
    report:-o)
      run "$row" /dev/null "$limit" 60 -- "$report" "$row/log/somni.out" -o "$output" ;;
    report:stdout)
      # The summary alone: a stretch outside the night has no picture.
      run "$row" "$output" "$limit" 60 -- "$report" "$row/log/somni.out" -o "$row/log/night.png" \
        --from 12:00 --to 12:01 ;;
    tune:stdout)
      run "$row" "$output" "$limit" 60 -- "$tune" "$recording" --grid "Rem_Threshold=1-30" --jobs 2 ;;
    logcheck:stdout)
      run "$row" "$output" "$limit" 60 -- "$logcheck" "$work/bad.out" ;;
    sim:--record)
      run "$row" /dev/null "$limit" 60 -- "$sim" --script "$night_script" --log-dir "$row/log" \
        --record "$output" ;;
    check:--record)
      # Recorded until SIGTERM, as at the end of a night: under a size limit, long enough to
      # pass it.
      local seconds=1
      [[ -n $limit ]] && seconds=4
      run "$row" /dev/null "$limit" 60 -- timeout --preserve-status -s TERM "$seconds" \
        "$recorder" --record "$output" ;;
  esac
}

# The files a row's program reads and writes besides OUTPUT: its log (the sim's), its inputs.
new_row() {
  row=$work/rows/$1
  rm -rf "$row"
  mkdir -p "$row/log" "$row/out"
  cp "$night_log" "$row/log/somni.out"
}

# An output that must be refused or fail: exit 1 or 2, a message naming it, every file in
# KEEP as it was, the folder of OUTPUT as it was (no temporary, nothing new).
refused_row() {  # ID PROGRAM OUTPUT LIMIT KEEP...
  local id=$1 program=$2 output=$3 limit=$4
  shift 4
  local keep=("$@") before=() i name folder
  folder=$(dirname "$output")
  for i in "${!keep[@]}"; do before[i]=$(digest "${keep[i]}"); done
  local listed_before=
  [[ -d $folder && $folder != /dev ]] && listed_before=$(listing "$folder")
  program_writes "$program" "$output" "$limit"
  name=$(basename "$output")
  local why=
  if [[ $code -ne 1 && $code -ne 2 ]]; then
    why="exit $code, not 1 or 2"
  elif [[ $program == *:stdout ]]; then
    [[ -s $row/err ]] || why="no message on stderr"
  elif ! grep -qF -- "$name" "$row/err"; then
    why="the message does not name $name: $(head -c 300 "$row/err")"
  fi
  for i in "${!keep[@]}"; do
    [[ -z $why && $(digest "${keep[i]}") != "${before[i]}" ]] && why="${keep[i]} was changed"
  done
  if [[ -z $why && -n $listed_before && $(listing "$folder") != "$listed_before" ]]; then
    why="the folder changed: $(diff <(echo "$listed_before") <(listing "$folder") | tr '\n' ' ')"
  fi
  result "$id" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"
}

# An output that may be written: exit 0, OUTPUT a regular file (a link replaced), KEEP as it
# was, nothing else new in the folder.
written_row() {  # ID PROGRAM OUTPUT KEEP...
  local id=$1 program=$2 output=$3
  shift 3
  local keep=("$@") before=() i folder
  folder=$(dirname "$output")
  for i in "${!keep[@]}"; do before[i]=$(digest "${keep[i]}"); done
  local listed_before
  listed_before=$( (listing "$folder"; basename "$output") | sort -u)
  program_writes "$program" "$output" ""
  local why=
  if [[ $code -ne 0 ]]; then
    why="exit $code: $(head -c 300 "$row/err")"
  elif [[ -L $output || ! -f $output || ! -s $output ]]; then
    why="$output is not the written file"
  fi
  for i in "${!keep[@]}"; do
    [[ -z $why && $(digest "${keep[i]}") != "${before[i]}" ]] && why="${keep[i]} was changed"
  done
  [[ -z $why && $(listing "$folder") != "$listed_before" ]] &&
    why="the folder holds more: $(diff <(echo "$listed_before") <(listing "$folder") | tr '\n' ' ')"
  result "$id" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"
}

# An input that must be refused: exit 1 or 2 with a message naming it, within the time and the
# memory, not killed.
input_row() {  # ID NAME -- COMMAND...
  local id=$1 name=$2
  shift 3
  new_row "${id//[:\/]/_}"
  run "$row" "$row/out/stdout" "" "$Input_Seconds" -- "$@"
  local why=
  if [[ $code -eq 137 ]]; then
    why="still running after $Input_Seconds s (killed)"
  elif [[ $code -ne 1 && $code -ne 2 ]]; then
    why="exit $code, not 1 or 2: $(head -c 200 "$row/err")"
  elif ! grep -qF -- "$name" "$row/err" "$row/out/stdout"; then
    why="no message names $name: $(head -c 200 "$row/err")"
  fi
  result "$id" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"
}

# --- the bad outputs -------------------------------------------------------------------------

file_programs=(sim:--devices report:-o check:--record sim:--record)
# A recording grows as the night goes: it is a new file, never one that exists.
is_recording() { [[ $1 == *:--record ]]; }
stdout_programs=(sim:stdout report:stdout tune:stdout logcheck:stdout)

# A picture's name ends in .png; the other outputs take any name.
named() {  # PROGRAM NAME
  if [[ $1 == report:-o ]]; then echo "$2.png"; else echo "$2"; fi
}

# The recorder makes a new file only: every existing name is refused, whatever it is.
output_rows() {
  local p out target
  for p in "${file_programs[@]}" "${stdout_programs[@]}"; do
    new_row "${p//[:\/]/_}-dev-full"
    # A picture cannot be a device (refused by its name), a recording is a new file (refused
    # as one that exists); the rest fail with the disk.
    refused_row "$p:/dev/full" "$p" /dev/full ""
  done

  # ulimit -f 1: 1 kB a file (the report's summary, under 1 kB: none at all). The old file of
  # that name stays as it was.
  for p in "${file_programs[@]}" "${stdout_programs[@]}"; do
    new_row "${p//[:\/]/_}-size-limit"
    out=$row/out/$(named "$p" result)
    if is_recording "$p"; then
      # A recording grows: it stops at its last whole line, exit 1.
      program_writes "$p" "$out" 1
      local why=
      [[ $code -eq 1 ]] || why="exit $code, not 1"
      [[ -z $why && -s $out && $(tail -c 1 "$out" | od -An -c | tr -d ' ') == '\n' ]] ||
        why="${why:-the recording does not end on a whole line}"
      result "$p:ulimit-f" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"
      continue
    fi
    echo "what it held before" > "$out"
    if [[ $p == report:stdout ]]; then
      refused_row "$p:ulimit-f" "$p" "$out" 0
    elif [[ $p == *:stdout ]]; then
      # The shell empties the file; the program must say that it could not write it.
      refused_row "$p:ulimit-f" "$p" "$out" 1
    else
      refused_row "$p:ulimit-f" "$p" "$out" 1 "$out"
    fi
  done

  # A log held by a running program (another night), as the name and through a link.
  for p in "${file_programs[@]}"; do
    new_row "${p//[:\/]/_}-held-log"
    target=$row/out/$(named "$p" held)
    printf 'another night\r\n' > "$target"
    hold "$target"
    refused_row "$p:held-log" "$p" "$target" "" "$target"
    ln -s "$target" "$row/out/$(named "$p" link-to-held)"
    refused_row "$p:link-to-held-log" "$p" "$row/out/$(named "$p" link-to-held)" "" "$target"
    let_go
  done
  # The monitor on a log another program holds.
  new_row monitor-held-log
  hold "$row/log/somni.out"
  local kept
  kept=$(digest "$row/log/somni.out")
  (cd "$row/log" && timeout -s KILL 10 "$monitor" < /dev/null > "$row/out/stdout" 2> "$row/err")
  code=$?
  local why=
  [[ $code -eq 1 ]] || why="exit $code, not 1"
  [[ -z $why ]] && ! grep -q "somni.out is in use by" "$row/err" && why="stderr: $(cat "$row/err")"
  [[ -z $why && $(digest "$row/log/somni.out") != "$kept" ]] && why="the held log was changed"
  result "monitor:held-log" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"
  let_go

  # The sim's own log, as the devices file (there and not made yet), as stdout and through a
  # link.
  new_row sim-own-log
  refused_row "sim:--devices:own-log" sim:--devices "$row/log/somni.out" "" "$row/log/somni.out"
  rm -f "$row/log/somni.out"
  refused_row "sim:--devices:own-log-not-made-yet" sim:--devices "$row/log/somni.out" ""
  cp "$night_log" "$row/log/somni.out"
  ln -s "$row/log/somni.out" "$row/out/link-to-log"
  refused_row "sim:--devices:link-to-own-log" sim:--devices "$row/out/link-to-log" "" \
    "$row/log/somni.out"
  refused_row "sim:stdout:own-log" sim:stdout "$row/log/somni.out" ""

  # An input of the run as the output, and through a link.
  new_row sim-input
  cp "$night_script" "$row/night.script"
  run "$row" /dev/null "" 60 -- "$sim" --script "$row/night.script" --log-dir "$row/log" \
    --devices "$row/night.script"
  why=
  [[ $code -eq 1 || $code -eq 2 ]] || why="exit $code"
  cmp -s "$night_script" "$row/night.script" || why="${why:+$why; }the script was changed"
  result "sim:--devices:input" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"
  ln -s "$row/night.script" "$row/link-to-script"
  run "$row" /dev/null "" 60 -- "$sim" --script "$row/night.script" --log-dir "$row/log" \
    --devices "$row/link-to-script"
  why=
  [[ $code -eq 1 || $code -eq 2 ]] || why="exit $code"
  cmp -s "$night_script" "$row/night.script" || why="${why:+$why; }the script was changed"
  [[ -L $row/link-to-script ]] || why="${why:+$why; }the link was replaced"
  result "sim:--devices:link-to-input" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"

  # The script's own sensor file as the devices file.
  { head -n 300 "$recording" | grep -v '^#'; } > "$row/sensor.txt"
  printf 'sensor 0 file sensor.txt\nat 0 key space\nat 0 key space\nat 2 key F1\n' > "$row/with-file.script"
  cp "$row/sensor.txt" "$row/sensor.kept"
  run "$row" /dev/null "" 60 -- "$sim" --script "$row/with-file.script" --log-dir "$row/log" \
    --devices "$row/sensor.txt"
  why=
  [[ $code -eq 1 || $code -eq 2 ]] || why="exit $code"
  cmp -s "$row/sensor.kept" "$row/sensor.txt" || why="${why:+$why; }the sensor file was changed"
  result "sim:--devices:script-sensor-file" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"

  # The scripted sim in real time ended by a signal while its devices file is being written:
  # nothing is left beside the name.
  local signal pid
  for signal in INT TERM HUP; do
    new_row "sim-signal-$signal"
    (trap - INT; cd "$row/log" && exec "$sim" --script "$night_script" --speed 1 \
      --devices "$row/out/dev.txt" > /dev/null 2>&1) &
    pid=$!
    for _ in $(seq 100); do
      [[ -n $(ls -A "$row/out") ]] && break
      sleep 0.02
    done
    kill -s "$signal" "$pid"
    wait "$pid"
    why=
    [[ -z $(ls -A "$row/out") ]] || why="left: $(ls -A "$row/out" | tr '\n' ' ')"
    result "sim:--devices:SIG$signal" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"
  done

  new_row report-input
  cp "$night_log" "$row/log/night-log.png"
  run "$row" /dev/null "" 60 -- "$report" "$row/log/night-log.png" -o "$row/log/night-log.png"
  why=
  [[ $code -eq 2 ]] || why="exit $code"
  cmp -s "$night_log" "$row/log/night-log.png" || why="${why:+$why; }the log was changed"
  result "report:-o:input" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"
  ln -s "$row/log/night-log.png" "$row/out/link.png"
  run "$row" /dev/null "" 60 -- "$report" "$row/log/night-log.png" -o "$row/out/link.png"
  why=
  [[ $code -eq 2 ]] || why="exit $code"
  cmp -s "$night_log" "$row/log/night-log.png" || why="${why:+$why; }the log was changed"
  [[ -L $row/out/link.png ]] || why="${why:+$why; }the link was replaced"
  result "report:-o:link-to-input" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"

  # A plain link as the name: replaced by the file, its target never written.
  for p in sim:--devices report:-o; do
    new_row "${p//[:\/]/_}-plain-link"
    echo "the link's target" > "$row/target"
    ln -s "$row/target" "$row/out/$(named "$p" linked)"
    written_row "$p:plain-link" "$p" "$row/out/$(named "$p" linked)" "$row/target"
  done
  for p in check:--record sim:--record; do
    new_row "${p//[:\/]/_}-link"
    echo "the link's target" > "$row/target"
    ln -s "$row/target" "$row/out/linked"
    refused_row "$p:link" "$p" "$row/out/linked" "" "$row/target"
  done

  # A recording under the name of the night's log, before the log is made: the recording would
  # take the night's records.
  new_row sim-record-own-log
  rm -f "$row/log/somni.out"
  refused_row "sim:--record:own-log-not-made-yet" sim:--record "$row/log/somni.out" ""
  new_row monitor-record-own-log
  rm -f "$row/log/somni.out"
  (cd "$row/log" && timeout -s KILL 10 "$monitor" --record somni.out < /dev/null \
    > "$row/out/stdout" 2> "$row/err")
  code=$?
  why=
  [[ $code -eq 2 ]] || why="exit $code, not 2: $(head -c 200 "$row/err")"
  [[ -z $why && -e $row/log/somni.out ]] && why="somni.out was made"
  result "monitor:--record:own-log-not-made-yet" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"

  # A long name: 249 and 255 characters (the most a name may have here), written.
  for p in "${file_programs[@]}"; do
    for length in 249 255; do
      new_row "${p//[:\/]/_}-long-$length"
      if [[ $p == report:-o ]]; then
        out=$row/out/$(head -c $((length - 4)) /dev/zero | tr '\0' 'n').png
      else
        out=$row/out/$(head -c "$length" /dev/zero | tr '\0' 'n')
      fi
      written_row "$p:long-name-$length" "$p" "$out"
    done
  done
}

# --- a full tmpfs ----------------------------------------------------------------------------

tmpfs_rows() {
  local p out full=$work/full
  mkdir -p "$full"
  mount -t tmpfs -o size=64k tmpfs "$full" || { skip "full tmpfs: cannot mount one here"; return; }
  for p in "${file_programs[@]}" "${stdout_programs[@]}"; do
    new_row "${p//[:\/]/_}-tmpfs"
    out=$full/$(named "$p" "${p//[:\/]/_}")
    # A file the shell empties gives its room back: a stdout file is made empty first.
    if [[ $p == *:stdout ]]; then
      : > "$out"
    elif ! is_recording "$p"; then
      echo "what it held before" > "$out"
    fi
    # The rest of the file system filled, to the last byte.
    dd if=/dev/zero of="$full/filler" bs=1k 2> /dev/null
    if is_recording "$p"; then
      program_writes "$p" "$out" ""
      local why=
      [[ $code -eq 1 || $code -eq 2 ]] || why="exit $code, not 1 or 2"
      [[ -z $why && -s $row/err ]] || why="${why:-no message}"
      result "$p:full-tmpfs" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"
    elif [[ $p == *:stdout ]]; then
      refused_row "$p:full-tmpfs" "$p" "$out" ""
    else
      refused_row "$p:full-tmpfs" "$p" "$out" "" "$out"
    fi
    rm -f "$full"/* "$full"/.[!.]* 2> /dev/null
  done
  umount "$full"

  # Several nights, room for about two of their pictures: the one that does not fit is named
  # in the error by its own name, stdout names no picture that is not there, and nothing is
  # left in the folder.
  mkdir -p "$work/room"
  mount -t tmpfs -o size=160k tmpfs "$work/room" || { skip "several nights: no tmpfs"; return; }
  new_row report-several-nights
  for _ in 1 2 3 4; do cat "$night_log"; done > "$row/log/four.out"
  run "$row" "$row/out/stdout" "" 60 -- "$report" "$row/log/four.out" -o "$work/room/n.png"
  local why= name
  [[ $code -eq 1 ]] || why="exit $code, not 1"
  while read -r _ name; do
    [[ -z $why && ! -f $name ]] && why="stdout says 'picture $name', which is not there"
  done < <(grep '^  picture ' "$row/out/stdout")
  [[ -z $why ]] && ! grep -q "^somnilumina-report: $work/room/n-[0-9]*.png: " "$row/err" &&
    why="the error does not name the picture that failed: $(head -c 300 "$row/err")"
  [[ -z $why && -n $(ls -A "$work/room") ]] && why="left in the folder: $(ls -A "$work/room" | tr '\n' ' ')"
  result "report:-o:several-nights-full-tmpfs" "$([[ -z $why ]] && echo 1 || echo 0)" "$why"
  umount "$work/room"
}

# --- the bad inputs --------------------------------------------------------------------------

input_rows() {
  local kind file
  for kind in fifo pagemap noise long-line edf-noise edf-cut; do
    case $kind in
      fifo) file=$work/fifo ;;
      pagemap) file=/proc/self/pagemap ;;
      noise) file=$work/noise ;;
      long-line) file=$work/long-line ;;
      edf-noise) file=$work/edf-noise.edf ;;
      edf-cut) file=$work/cut.edf ;;
    esac
    local name
    name=$(basename "$file")
    input_row "sim:--script:$kind" "$name" -- "$sim" --script "$file" --log-dir "$row/log"
    input_row "sim:--sensor-file:$kind" "$name" -- "$sim" --script "$short_script" \
      --log-dir "$row/log" --sensor-file "$file"
    input_row "report:log:$kind" "$name" -- "$report" "$file" -o "$row/out/n.png"
    input_row "report:--rem:$kind" "$name" -- "$report" "$night_log" --rem "$file" -o "$row/out/n.png"
    input_row "report:--recording:$kind" "$name" -- "$report" "$night_log" --recording "$file" \
      -o "$row/out/n.png"
    input_row "tune:recording:$kind" "$name" -- "$tune" "$file" --grid "Rem_Threshold=3" --jobs 2
    input_row "tune:--rem:$kind" "$name" -- "$tune" "$recording" --grid "Rem_Threshold=3" \
      --jobs 2 --rem "$file"
    # A log of noise or of one long line is a log of bad lines, listed (exit 1).
    input_row "logcheck:$kind" "$name" -- "$logcheck" "$file"
  done
}

if [[ $in_namespace -eq 1 ]]; then
  tmpfs_rows
  echo "counts: $passed $failed $pending $skipped"
  exit $status
fi

output_rows
if [[ $(id -u) -ne 0 ]]; then
  skip "full tmpfs rows: mounting a tmpfs needs root"
elif ! command -v unshare > /dev/null; then
  skip "full tmpfs rows: no unshare here"
else
  TABLE_WORK=$work unshare -m --propagation private "$BASH" "$0" --in-namespace \
    "$sim" "$report" "$tune" "$logcheck" "$monitor" "$recorder" "$night_script" "$recording" \
    > "$work/namespace.txt" 2>&1
  namespace_status=$?
  grep -v '^counts: ' "$work/namespace.txt"
  if read -r _ a b c d < <(grep '^counts: ' "$work/namespace.txt"); then
    passed=$((passed + a)) failed=$((failed + b)) pending=$((pending + c)) skipped=$((skipped + d))
    [[ $namespace_status -eq 0 ]] || status=1
  else
    skip "full tmpfs rows: no private mount namespace here"
  fi
fi
input_rows

echo "rows: $passed passed, $failed failed, $pending not yet, $skipped skipped"
[[ $status -eq 0 ]] && echo "PASS"
exit $status
