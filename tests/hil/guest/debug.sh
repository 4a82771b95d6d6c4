#!/bin/sh
# Only for working on the rig: hil.mode=debug runs this instead of the checks.
export HIL_CONTROL=/dev/ttyS1 TERM=xterm
mkdir -p /tmp/runs/debug && chmod 777 /tmp/runs /tmp/runs/debug
printf 'at 0 sensor value 120\nat 3 key q\n' >/tmp/d.script
cat >/tmp/inner.sh <<'EOS'
id; ls -l /dev/input; grep -E "^[NHB]:" /proc/bus/input/devices
EOS
/bin/somni-hil-guest drive --script /tmp/d.script --out /tmp/runs/debug --user 1000:1000:7,29,105 -- sh -c 'sh /tmp/inner.sh; SDL_LOGGING=app=verbose HOME=/home/sleeper somnilumina-check' >/tmp/runs/debug/err 2>&1
cat /tmp/runs/debug/transcript /tmp/runs/debug/err >/dev/ttyS0
{ echo HIL-FILES; tar cf - -C /tmp runs | base64; echo HIL-END; } >"$HIL_CONTROL"
