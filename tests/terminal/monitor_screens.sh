# shellcheck shell=bash
# The monitor's screens and prompts as the terminal tests see them, and the steps to reach the
# monitor and to answer F3's prompts (sourced after tmux_pane.sh, by the terminal tests and the
# reliability runs in a terminal).
# shellcheck disable=SC2034  # the texts are used by the scripts that source this

intro=(
  '                        Somnilumina'
  '                            V1.0'
  '                          10/01/95'
  ''
  ''
  'A log file will be created in whatever sub-directory that you'
  'launched this program from. (I suggest you change to a ram drive'
  'so that your hard drive isnt being written to all night long)'
  ''
  'The display will show the current reading from the sensor, a'
  'calculated "level", and the current time. The log file will show'
  'entries only when the value of "level" changes (to save on file'
  'size)'
  ''
  '<Press Any Key to Continue>'
)
help=(
  'Function Keys:'
  'F1 = Exit'
  'F2 = Clear Screen'
  'F3 = Change Parameters'
  'F4 = Purge Output File'
  ''
  'Goggle Button will turn on LEDs when their off and'
  'and turn the LEDs and the alarm off when their on.'
  ''
  ''
  'The current parameter settings are:'
  ''
  'REM threshold (level to indicate REM detection) =  3'
  'Time between REM detection & LED activations =  30'
  'Flash Duration = 180'
  'Minimum time between REM detections = 300'
  'Number of REM detections before turning on alarm =  3'
  'Alarm Frequency =  400'
  'Flash Delay =  200'
  ''
  '<Press Any Key to Start Somnilumina>'
)
# F3's list of the current values, with the defaults.
default_values=(
  'REM threshold =  3'
  'Flash Duration = 180'
  'Time between REM detection & LED activations =  30'
  'Minimum time between REM detections = 300'
  'Number of REM detections before turning on alarm =  3'
  'Alarm Frequency =  400'
  'Flash Delay =  200'
)
# The prompts in entry order, as the screen shows them (the blank after "?" is trailing).
prompts=(
  'REM threshold?'
  'Flash Duration?'
  'Time between REM detection & LED activations?'
  'Minimum time between REM detections?'
  'Number of REM detections before turning on alarm?'
  'Alarm Frequency?'
  'Flash Delay?'
)
out_of_window='Reading =   0 Goggles not connected or to far from your eye?'
creating='Out_File does not exist, Creating...'
appending='Appending to existing Out_File'
signed_hint='Please enter a whole number from -32768 to 32767.'
unsigned_hint='Please enter a whole number from 0 to 65535.'
purge_record='# File Purged, Limits Are: 3 180 30 300 3'

# Pass_Screens: the intro screen and the help screen, a key at each.
Pass_Screens() {
  wait_until 20 "the intro screen" has_line "${intro[-1]}"
  send Space
  wait_until 10 "the help screen" has_line "${help[-1]}"
  send q
}

# Start_Monitor: runs the program through both screens to its first out-of-window line.
Start_Monitor() {
  Run_Program
  Pass_Screens
  wait_until 10 "the first out-of-window line" has_line "$out_of_window"
}

# answer PROMPT TEXT: waits for PROMPT as the last line, with the terminal in canonical mode
# for the typed line, then types TEXT and Enter.
answer() {
  wait_until 10 "the prompt '$1'" last_line_is "$1"
  wait_until 10 "canonical mode at the prompt '$1'" tty_canonical
  type_line "$2"
}

# Answer_All TEXT...: the seven answers, one per prompt in entry order.
Answer_All() {
  local i
  for i in "${!prompts[@]}"; do answer "${prompts[i]}" "${@:i+1:1}"; done
}

