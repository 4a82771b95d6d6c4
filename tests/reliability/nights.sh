# shellcheck shell=bash
# Scripted nights for the reliability runs (sourced). A busy night packs into every minute of
# virtual time what a real night spreads over hours: level records as the eyes move and rest at
# several strengths, REM detections, LED periods, beeps and alarms (the settings are made short
# by F3 at the start), goggle presses, F2, and now and then F3 and F4.
#
#   busy_night MINUTES [F4_EVERY [F3_EVERY]]   the script on stdout; F4 on every F4_EVERY-th
#                                              minute (0: never), F3 on every F3_EVERY-th
#   busy_night_f4_times MINUTES F4_EVERY       the times of its F4 presses, one a line

# The settings typed at each F3: threshold 3, flash 5 s, LED delay 2 s, 10 s between
# detections, an alarm at the second period, 400 Hz, flashes of 50 ms.
busy_settings=(3 5 2 10 2 400 50)

busy_f3() {  # busy_f3 TIME
  local t=$1 i
  echo "at $t key F3"
  for i in "${!busy_settings[@]}"; do echo "at $t.$((i + 1)) line ${busy_settings[$i]}"; done
}

busy_night() {
  local minutes=${1:?} f4_every=${2:-0} f3_every=${3:-0} m t
  echo "# A busy night of $minutes minutes (tests/reliability/nights.sh)."
  echo "start 23:00:00.00"
  echo "at 0 key space"
  echo "at 0 key space"
  echo "sensor 0 steady 120"
  busy_f3 1
  echo "at 2 button 0.3"
  for ((m = 0; m < minutes; m++)); do
    t=$((m * 60))
    echo "sensor $((t + 3)) alternate 100 104"   # level 4
    echo "sensor $((t + 8)) alternate 60 140"    # level 50: a detection, LEDs, beeps or alarm
    echo "sensor $((t + 24)) alternate 110 112"  # level 2
    echo "sensor $((t + 30)) steady 120"         # resting
    echo "at $((t + 33)) button 0.2"             # out of the LED period or the alarm
    echo "sensor $((t + 36)) alternate 90 120"   # level 30
    echo "at $((t + 41)) key F2"
    echo "sensor $((t + 44)) alternate 100 107"  # level 7
    echo "sensor $((t + 50)) steady 120"
    echo "at $((t + 53)) button 0.2"             # back to watching if the last press stopped it
    if ((f3_every > 0 && m > 0 && m % f3_every == 0)); then busy_f3 $((t + 55)); fi
    if ((f4_every > 0 && m % f4_every == f4_every - 1)); then echo "at $((t + 58)) key F4"; fi
  done
  echo "at $((minutes * 60)) key F1"
}

busy_night_f4_times() {
  local minutes=${1:?} f4_every=${2:?} m
  for ((m = 0; m < minutes; m++)); do
    if ((f4_every > 0 && m % f4_every == f4_every - 1)); then echo $((m * 60 + 58)); fi
  done
}
