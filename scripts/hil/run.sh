#!/usr/bin/env bash
# The device rig: the real monitor on an emulated PC with a Debian kernel and its drivers
# (evdev through uinput for the goggles, parport_pc and ppdev for the LEDs, snd-intel8x0 and
# snd-usb-audio for the alarm), the goggles driven from a script, and what reached the emulated
# hardware checked from outside. Prints one line per check: its figure and pass, fail or
# skipped.
#   scripts/hil/run.sh [--short | --full]
# Each form boots once; --full (the default) adds a run on the whole REM recording (about 15
# minutes more) to the short form's runs, which is what CI runs.
# The raw results (WAV files, the parallel port's trace, the logs, the transcripts)
# stay in $HIL_OUT when it is set, else in build/hil/out-MODE. HIL_RUNS=NAME,NAME... boots
# with only those runs of the guest (for work on the rig; the other checks say skipped).
# Exit status: 0 when every check of the form passed, and when the rig cannot boot here at all
# (it says why); 1 otherwise: a check that failed, a check that had nothing to judge (its run
# or its data missing; skipped only with HIL_RUNS), a guest that panicked, froze or ended
# before its last run.
# Needs qemu-system-x86, busybox-static, kmod, alsa-utils and python3 (scripts/somni.sh hil
# installs them) and a Debian kernel image package, fetched with apt-get download once into
# ${XDG_CACHE_HOME:-~/.cache}/somnilumina/hil/KERNEL-VERSION and unpacked there, with the
# KVM probe's answer; nothing is installed on the host from it.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$top"
mode=full
case "${1:-}" in
  --short) mode=short ;;
  --full | "") mode=full ;;
  *) echo "usage: scripts/hil/run.sh [--short | --full]" >&2; exit 2 ;;
esac

skip_all() {  # the rig cannot run here: say why, count as skipped
  echo "Device rig skipped: $*"
  echo "(every check of the rig: skipped)"
  exit 0
}

for tool in qemu-system-x86_64 depmod python3 amixer aplay; do
  command -v "$tool" >/dev/null || skip_all "$tool is not installed (scripts/somni.sh hil installs it)"
done
[ -x /bin/busybox ] || skip_all "busybox is not installed (busybox-static)"
busybox --list 2>/dev/null | grep -x cpio >/dev/null || skip_all "busybox has no cpio"

# The kernel: the package that linux-image-amd64 depends on, fetched once and unpacked into a
# cache outside the clone, one folder per kernel version, kept for every later run and clone.
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/somnilumina/hil
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ && !found {print $2; found = 1}'
}
pkg=$(kernel_package)
if [ -z "$pkg" ] && [ "$(id -u)" -eq 0 ] && [ -z "$(ls "$cache_root" 2>/dev/null)" ]; then
  # A fresh machine may not have read the package lists yet.
  apt-get update -q >/dev/null 2>&1 || true
  pkg=$(kernel_package)
fi
if [ -n "$pkg" ]; then
  kver=${pkg#linux-image-}
else
  # No package lists: the newest kernel already in the cache, if any.
  kver=$(ls "$cache_root" 2>/dev/null | sort -V | tail -n 1)
  [ -n "$kver" ] || skip_all "no Debian kernel image package is known to apt (linux-image-amd64)"
  pkg=linux-image-$kver
fi
cache=$cache_root/$kver
mkdir -p "$cache"
vmlinuz=$cache/kernel/boot/vmlinuz-$kver
if [ ! -f "$vmlinuz" ] || [ ! -f "$cache/kernel/unpacked" ]; then
  if ! ls "$cache"/*.deb >/dev/null 2>&1; then
    echo "Fetching $pkg into $cache ..." >&2
    (cd "$cache" && apt-get download -q "$pkg" >/dev/null 2>"$cache/download.err") ||
      skip_all "cannot download $pkg: $(tail -n 1 "$cache/download.err")"
  fi
  rm -rf "$cache/kernel"
  dpkg-deb -x "$cache"/*.deb "$cache/kernel.tmp"
  mv "$cache/kernel.tmp" "$cache/kernel"
  [ -f "$vmlinuz" ] || skip_all "$pkg holds no kernel image vmlinuz-$kver"
  touch "$cache/kernel/unpacked"
fi

# The project's programs and the rig's guest driver.
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null

work=$top/build/hil
mkdir -p "$work"
bash "$top/scripts/hil/make_initramfs.sh" "$cache/kernel" "$kver" "$top/build/default" \
  "$work/initramfs.cpio"

# KVM only where it really runs a guest (on some machines /dev/kvm opens and the guest hangs);
# the answer is kept in the cache beside the kernel, for this qemu, so that the 20 s probe runs
# once per machine.
accel=${HIL_ACCEL:-}
if [ -z "$accel" ]; then
  accel=tcg
  if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
    qemu_version=$(qemu-system-x86_64 --version | sed -n 1p)
    probe=$cache/kvm-probe
    if [ ! -f "$probe" ] || [ "$(sed -n 2p "$probe")" != "$qemu_version" ]; then
      answer=tcg
      if timeout 20 qemu-system-x86_64 -accel kvm -m 256 -display none -no-reboot -nic none \
           -monitor none -serial none -kernel "$vmlinuz" -initrd "$work/initramfs.cpio" \
           -append "quiet panic=-1 hil.mode=probe" >/dev/null 2>&1; then
        answer=kvm
      fi
      printf '%s\n%s\n' "$answer" "$qemu_version" >"$probe"
    fi
    accel=$(sed -n 1p "$probe")
  fi
fi

out=${HIL_OUT:-$work/out-$mode}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/runs"
echo "Booting the emulated PC ($accel, kernel $kver, $mode form); results in $out" >&2
boot_status=0
python3 "$top/scripts/hil/boot.py" --kernel "$vmlinuz" --initrd "$work/initramfs.cpio" \
  --out "$out" --mode "$mode" --accel "$accel" --timeout "$([ "$mode" = full ] && echo 1500 || echo 540)" \
  --runs "${HIL_RUNS:-}" || boot_status=$?
if [ "$boot_status" -eq 3 ]; then
  skip_all "qemu would not start: $(tail -n 3 "$out/qemu.err" 2>/dev/null | tr '\n' ' ')"
fi
status=0
python3 "$top/tests/hil/analyse.py" --out "$out" --sim "$top/build/default/apps/somnilumina-sim" \
  --mode "$mode" --accel "$accel" --runs "${HIL_RUNS:-}" || status=$?
# A guest that panicked, froze or ended early fails the rig whatever its rows say.
if [ "$boot_status" -ne 0 ]; then
  echo "Device rig: the guest did not end its runs (boot status $boot_status; see $out/console.log)"
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
