#!/usr/bin/env bash
# Draws docs/edfbrowser_night.png: a night exported by somnilumina-report as EDF+, opened in
# EDFbrowser (Debian's edfbrowser) on a virtual X screen (Xvfb), so that the developers' notes
# show what a sleep lab sees. The night is the sim's on the first 5 minutes of the Sleep-EDF
# recording (tests/data), exported with that recording.
#   scripts/edf_screenshot.sh [BUILD_DIR]     (default build/default; scripts/somni.sh
#                                              edf-screenshot installs what it needs and builds)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build/default}
apps=$build/apps
for tool in edfbrowser xvfb-run xwd xwdtopnm pnmtopng xdotool; do
  command -v "$tool" >/dev/null || {
    echo "edf_screenshot.sh: $tool is missing (scripts/somni.sh edf-screenshot installs it)" >&2
    exit 1
  }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
edf=$top/tests/data/sleep_edf_sc4001_first5min_psg.edf
cd "$work"
"$apps/somnilumina-tune" "$edf" --script-for Rem_Threshold=2 >night.script 2>/dev/null
"$apps/somnilumina-sim" --script night.script >/dev/null 2>&1
"$apps/somnilumina-report" somni.out --recording "$edf" -o night.edf >/dev/null 2>&1
# EDFbrowser keeps its settings in the home folder: a fresh one each time.
export HOME=$work/home
mkdir -p "$HOME"
xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
  edfbrowser night.edf >edfbrowser.log 2>&1 &
  wait_s=${SOMNI_SCREENSHOT_WAIT:-6}
  sleep "$wait_s"
  # Its signals dialog: every signal, added, closed; then the window over the whole screen
  # (Xvfb has no window manager to do it).
  xdotool key alt+s; sleep 1; xdotool key alt+a; sleep 2
  for w in $(xdotool search --onlyvisible --name "EDFbrowser" 2>/dev/null); do
    xdotool windowmove "$w" 0 0 windowsize "$w" 1280 720
  done
  sleep "$wait_s"
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >shot.png
  kill %1 2>/dev/null || true'
[ -s shot.png ] || { echo "edf_screenshot.sh: no picture was taken" >&2; exit 1; }
cp shot.png "$top/docs/edfbrowser_night.png"
echo "docs/edfbrowser_night.png: $(wc -c <shot.png) bytes"
