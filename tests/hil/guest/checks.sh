#!/bin/sh
# The rig's runs inside the emulated PC. Each run leaves its files in /tmp/runs/NAME; at the end
# everything goes to the host on the control line (/dev/ttyS1) as a base64 tar, between
# HIL-FILES and HIL-END lines. The host reads and judges; nothing is judged here.
mode=$(sed -n 's/.*hil.mode=\([a-z]*\).*/\1/p' /proc/cmdline)
[ -n "$mode" ] || mode=short
export HIL_CONTROL=/dev/ttyS1
export TERM=xterm
runs=/tmp/runs
mkdir -p "$runs"
chmod 777 "$runs"
guest=/bin/somni-hil-guest
sleeper=1000:1000:7,29,105   # the sleeper with the lp, audio and input groups
bare=1000:1000               # the sleeper with none of them

note() { echo "HIL-NOTE $*" >"$HIL_CONTROL"; echo "== $*"; }

# Each run: a folder owned by the sleeper, the monitor started there (the log is written where
# it was started), the driver's files beside it.
only=$(sed -n 's/.*hil.runs=\([a-z_,]*\).*/\1/p' /proc/cmdline)  # for work on the rig
wanted() { case ",${only:-$1}," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
run() {  # run NAME USER SCRIPT [driver options] -- PROGRAM...
  name=$1 user=$2 script=$3
  shift 3
  wanted "$name" || return 0
  dir=$runs/$name
  mkdir -p "$dir/cwd"
  chown -R 1000:1000 "$dir"
  note "run $name limit ${limit:-1000}"
  # The driver ends the program at its own time limit; this one is for the driver.
  (cd "$dir/cwd" && HOME=/home/sleeper timeout -s KILL "${limit:-1000}" $guest drive --script "/hil/$script" \
     --out "$dir" --user "$user" "$@") >"$dir/driver.err" 2>&1
  [ -f "$dir/cwd/somni.out" ] && cp "$dir/cwd/somni.out" "$dir/somni.out"
  # The sound libraries' messages, where the host code sends them.
  [ -f /home/sleeper/.local/state/somnilumina/devices.log ] &&
    mv /home/sleeper/.local/state/somnilumina/devices.log "$dir/devices.log"
  tail -n 3 "$dir/actions" 2>/dev/null
  send "runs/$name"
}

# Results go to the host as they come, so that a run that hangs the guest loses only itself.
send() {  # send PATH... (relative to /tmp)
  {
    echo "HIL-FILES"
    tar cf - -C /tmp "$@" | base64
    echo "HIL-END"
  } >"$HIL_CONTROL"
}

uname -r >"$runs/kernel"
lsmod >"$runs/lsmod"
cat /proc/asound/cards >"$runs/cards" 2>&1
send runs/kernel runs/lsmod runs/cards

# The mixer as the card comes up, before anyone has set it; then muted and at zero whatever it
# came up with, as a fresh card is, so that the check program below always meets a muted card.
amixer -c 0 sget Master >"$runs/mixer-untouched" 2>&1
amixer -c 0 sset Master mute 0% >/dev/null 2>&1
amixer -c 0 sset PCM mute 0% >/dev/null 2>&1
amixer -c 0 sget Master >"$runs/mixer-before" 2>&1
amixer -c 0 sget PCM >>"$runs/mixer-before" 2>&1

# The check program on the untouched card: it must say why a tone is not heard.
run check_muted "$sleeper" check_muted.script -- somnilumina-check

# The mixer as a user is told to set it.
amixer -c 0 sset Master unmute 80% >"$runs/mixer-set" 2>&1
amixer -c 0 sset PCM unmute 80% >>"$runs/mixer-set" 2>&1
amixer -c 0 sget Master >"$runs/mixer-after" 2>&1

# The check program on the card set as told: it must not warn of the mixer any more.
run check_unmuted "$sleeper" check_quit.script -- somnilumina-check

# The night in short: sensor scaling, LEDs in Mode_Manual, the button, parameters, a REM event
# on the real recording with beeps and the alarm, the alarm stopped.
run main "$sleeper" main.script --timeout 150 -- somnilumina

# The full form: a whole night's REM stretch, for the comparison with the sim.
if [ "$mode" = full ]; then
  run night "$sleeper" night.script --timeout 900 -- somnilumina
fi

# The goggles unplugged and plugged in again.
run hotplug "$sleeper" hotplug.script --timeout 30 -- somnilumina

# A button held down when the end request comes.
run stuck "$sleeper" stuck.script --timeout 30 -- somnilumina

# An end request during a long flash (Flash_Delay 65535).
run long_flash "$sleeper" long_flash.script --timeout 16 -- somnilumina

# Ctrl-D and Ctrl-\ typed on the terminal are ordinary keys.
run keys "$sleeper" keys.script --timeout 30 -- somnilumina

# The parallel port held by another program for the whole run (it lets go after the monitor
# has ended).
if wanted held; then
  $guest claim 10 >"$runs/held-claim.log" 2>&1 &
  sleep 0.5
  run held "$sleeper" held.script --timeout 20 -- somnilumina
  wait
fi

# Another program asks for the port that the monitor holds (its claim gives up after 3 s if
# the kernel makes it wait): it must be refused at once, and the night go on.
run port_taken "$sleeper" port_taken.script --timeout 20 -- somnilumina

# A claim that sleeps on the second port while the monitor flashes the LEDs on the first.
[ -e /dev/parport1 ] || echo "no second parallel port" >"$runs/second-port-missing"
limit=40 run second_port "$sleeper" second_port.script --timeout 30 -- somnilumina

# The kernel's printer driver (lp) registered on the goggles' port: the monitor claims the port
# shared with it (the devices log says so) and the LEDs flash.
if wanted lp_beside; then
  if [ -f /lib/modules/lp.ko ] && insmod /lib/modules/lp.ko >"$runs/lp-load" 2>&1; then
    ls /proc/sys/dev/parport/parport0/devices >>"$runs/lp-load" 2>&1
    run lp_beside "$sleeper" lp_beside.script --timeout 20 -- somnilumina
    rmmod lp >>"$runs/lp-load" 2>&1
  else
    echo "lp could not be loaded" >>"$runs/lp-load"
  fi
  send runs/lp-load
fi

# The kernel's printer driver bound to the second port and printing one long job in a single
# write while another program's claim sleeps on that port: the same stall of the LED writes on
# the first port. qemu's printer is always ready, and lp lets a waiting claim have the port at
# its next byte once its time slice is used (200 ms; the kernel allows at most 1 s, which the
# rig sets, so that the claim sleeps behind lp for longer than the monitor's 0.5 s before it
# speaks of a stall). Who holds the second port is looked at every half second; the print is
# ended by a signal after the run, long before it would end of itself.
if [ "$mode" = full ] && wanted lp_second; then
  : >"$runs/lp-second"
  if [ -e /dev/parport1 ] && insmod /lib/modules/lp.ko parport=1 >>"$runs/lp-second" 2>&1; then
    ls /proc/sys/dev/parport/parport1/devices >>"$runs/lp-second" 2>&1
    [ -e /dev/lp0 ] || mknod /dev/lp0 c 6 0
    slice=/proc/sys/dev/parport/parport1/devices/lp/timeslice
    echo 1000 >"$slice" 2>>"$runs/lp-second"
    echo "time slice $(cat "$slice" 2>&1)" >>"$runs/lp-second"
    head -c "${print_bytes:-4000000}" /dev/zero | tr '\000' U >/tmp/print.job
    (while :; do
       echo "$(cut -d' ' -f1 /proc/uptime) $(cat /proc/sys/dev/parport/parport1/devices/active)"
       sleep 0.5
     done) >"$runs/lp-second-active" 2>&1 &
    looker=$!
    echo "print start $(cut -d' ' -f1 /proc/uptime)" >>"$runs/lp-second"
    dd if=/tmp/print.job of=/dev/lp0 bs="${print_bytes:-4000000}" count=1 2>>"$runs/lp-second" &
    printer=$!
    sleep 1
    limit=40 run lp_second "$sleeper" lp_second.script --timeout 30 -- somnilumina
    if kill -0 "$printer" 2>/dev/null; then
      echo "print still running at $(cut -d' ' -f1 /proc/uptime): ended by the rig" >>"$runs/lp-second"
      kill -TERM "$printer"  # a job in the background ignores SIGINT
    else
      echo "print ended before the run did" >>"$runs/lp-second"
    fi
    wait "$printer"
    echo "print end $(cut -d' ' -f1 /proc/uptime) status $?" >>"$runs/lp-second"
    kill "$looker"
    wait "$looker" 2>/dev/null
    rm -f /tmp/print.job
    rmmod lp >>"$runs/lp-second" 2>&1
  else
    echo "lp could not be bound to the second port" >>"$runs/lp-second"
  fi
  send runs/lp-second runs/lp-second-active
fi

# somnilumina-check started beside the monitor that holds the port.
mkdir -p "$runs/check_beside/beside"
run check_beside "$sleeper" check_beside.script --timeout 20 -- somnilumina

# Without the input and lp groups: the monitor and the check program.
run no_groups "$bare" no_groups.script --timeout 30 -- somnilumina
run no_groups_check "$bare" check_quit.script --timeout 30 -- somnilumina-check

# The USB sound card lost and back: the sleeper's ALSA default is the USB card (card 1).
if [ -e /proc/asound/card1 ]; then
  amixer -c 1 sset PCM unmute 80% >"$runs/mixer-usb" 2>&1
  printf 'defaults.pcm.card 1\ndefaults.ctl.card 1\n' >/home/sleeper/.asoundrc
  chown 1000:1000 /home/sleeper/.asoundrc
  run usb_audio "$sleeper" usb_audio.script --timeout 60 -- somnilumina
  rm -f /home/sleeper/.asoundrc
else
  echo "no USB sound card" >"$runs/usb-missing"
fi
cat /proc/asound/cards >"$runs/cards-end" 2>&1
dmesg >"$runs/dmesg"
send runs/kernel runs/lsmod runs/cards runs/cards-end runs/dmesg runs/held-claim.log \
  $(cd /tmp && ls -d runs/mixer-* runs/usb-missing 2>/dev/null)

# The parallel port held by another program at start-up and let go 8 s later (by closing it).
# Last, because this kernel's hand-over of a port that is let go to a PPCLAIM that sleeps
# waiting for it stops the whole guest: the other program lists, just before it lets go, every
# thread that sleeps in such a claim, and the host gives up on a run whose driver has stopped
# sending HIL-ALIVE and says so.
if wanted claimed; then
  $guest claim 8 >"$runs/claim.log" 2>&1 &
  sleep 0.5
  limit=30 run claimed "$sleeper" claimed.script --timeout 25 -- somnilumina
  wait
fi
dmesg >"$runs/dmesg"
send runs/claim.log runs/dmesg
note "done"
