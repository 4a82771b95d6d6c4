#!/usr/bin/env bash
# Builds the guest's initramfs for the device rig.
#   make_initramfs.sh KERNEL_ROOT KERNEL_VERSION BUILD_DIR OUT_CPIO
# KERNEL_ROOT is a Debian kernel image package unpacked with dpkg-deb -x; BUILD_DIR is the
# project's build folder (build/default). The image holds busybox, the project's programs and
# the libraries they load (what ldd lists and what SDL2 opens at run time: libasound and its
# configuration), amixer, the terminal descriptions, the kernel modules of the emulated
# devices with their dependencies, and the guest side of the rig (tests/hil/guest).
set -euo pipefail

kroot=$1 kver=$2 build=$(cd "$3" && pwd) out=$4
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
stage=$(dirname "$out")/root
rm -rf "$stage"
mkdir -p "$stage"/{bin,sbin,etc,proc,sys,dev,tmp,run,root,home/sleeper,lib64,hil,usr/share}

copy_file() {  # copies a file to the same path under the stage, following links
  local f=$1
  if [ -e "$stage$f" ]; then return 0; fi
  mkdir -p "$stage$(dirname "$f")"
  cp -L "$f" "$stage$f"
}

copy_libs() {  # every library ldd finds for a program or library
  local f=$1 lib
  for lib in $(ldd "$f" 2>/dev/null | awk '/=> \//{print $3} /^\t\/lib/{print $1}'); do
    copy_file "$lib"
  done
}

cp /bin/busybox "$stage/bin/busybox"
for p in "$build/apps/somnilumina" "$build/apps/somnilumina-check"; do
  copy_libs "$p"
  cp "$p" "$stage/bin/"
done
cp "$build/tests/hil/somni-hil-guest" "$stage/bin/"
for p in amixer aplay; do
  copy_libs "$(command -v $p)"
  cp "$(command -v $p)" "$stage/bin/$p"
done
# What SDL2 opens by name at run time: the ALSA library and its configuration. (No libudev: the
# guest runs no udev daemon, so SDL watches /dev/input itself, as on a system without udev.)
# (awk reads all of ldconfig's list: a reader that stops early would end ldconfig by SIGPIPE.)
libasound=$(ldconfig -p | awk '/libasound.so.2 .*x86-64/ && !found {print $NF; found = 1}')
copy_file "$libasound"
copy_libs "$libasound"
for f in /usr/lib/x86_64-linux-gnu/alsa-lib/*.so; do
  if [ -e "$f" ]; then copy_file "$f"; copy_libs "$f"; fi
done
cp -a /usr/share/alsa "$stage/usr/share/"
# The terminal the monitor runs on.
for t in /usr/share/terminfo/x/xterm /lib/terminfo/x/xterm /lib/terminfo/l/linux \
         /usr/share/terminfo/l/linux; do
  if [ -e "$t" ]; then copy_file "$t"; fi
done

# Kernel modules: the emulated devices' drivers and everything they depend on, in load order.
moddir=$kroot/lib/modules/$kver
[ -e "$moddir/modules.dep" ] || depmod -b "$kroot" "$kver"
wanted=(uinput evdev parport parport_pc ppdev snd-intel8x0 xhci-pci snd-usb-audio)
declare -A seen=()
order=()
add_module() {  # depth first: dependencies before the module
  local name=$1 path line dep
  name=${name//-/_}
  line=$(awk -v n="$name" -F: '{m=$1; sub(/.*\//, "", m); sub(/\.ko.*/, "", m); gsub(/-/, "_", m);
                               if (m == n) {print; exit}}' "$moddir/modules.dep")
  if [ -z "$line" ]; then
    # Built into the kernel, or not there at all.
    grep -q "/${name//_/[-_]}\.ko" "$moddir/modules.builtin" 2>/dev/null && return 0
    echo "make_initramfs: no module $name in $moddir" >&2
    return 1
  fi
  path=${line%%:*}
  [ -n "${seen[$path]:-}" ] && return 0
  seen[$path]=1
  for dep in ${line#*:}; do
    dep=${dep##*/}; dep=${dep%%.ko*}
    add_module "$dep"
  done
  order+=("$path")
}
for m in "${wanted[@]}"; do add_module "$m"; done
at_boot=${#order[@]}
# The kernel's printer driver is packed too, but loaded by one run only (beside the goggles'
# port), never at boot: it shares every parallel port with the programs on ppdev.
add_module lp || true
mkdir -p "$stage/lib/modules"
: >"$stage/lib/modules/load-order"
index=0
for path in "${order[@]}"; do
  base=${path##*/}
  case "$base" in
    *.ko.xz) xz -dc "$moddir/$path" >"$stage/lib/modules/${base%.xz}"; base=${base%.xz} ;;
    *.ko.zst) zstd -qdc "$moddir/$path" >"$stage/lib/modules/${base%.zst}"; base=${base%.zst} ;;
    *) cp "$moddir/$path" "$stage/lib/modules/$base" ;;
  esac
  [ "$index" -lt "$at_boot" ] && echo "$base" >>"$stage/lib/modules/load-order"
  index=$((index + 1))
done

# Users and groups as on a Debian system: the sleeper is uid 1000; the device groups are
# Debian's numbers.
cat >"$stage/etc/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/sh
sleeper:x:1000:1000:Sleeper:/home/sleeper:/bin/sh
EOF
cat >"$stage/etc/group" <<'EOF'
root:x:0:
lp:x:7:sleeper
audio:x:29:sleeper
input:x:105:sleeper
sleeper:x:1000:
EOF
# The device nodes' owners and modes as udev's rules give them on Debian.
cat >"$stage/etc/mdev.conf" <<'EOF'
input/event[0-9]+ root:input 660
input/js[0-9]+ root:input 664
uinput root:root 600
parport[0-9]+ root:lp 660
snd/.* root:audio 660
EOF

cp "$top"/tests/hil/guest/* "$stage/hil/"
cp "$top"/tests/hil/guest/init "$stage/init"
chmod +x "$stage/init" "$stage"/hil/*.sh 2>/dev/null || true
# The REM recording of the tests; without it a made-up trace of eye movements, marked as such
# (the analyser then does not count the comparison with the sim as a check of the recording).
if [ -f "$top/tests/data/rem_eog_counts_100hz.txt" ]; then
  cp "$top/tests/data/rem_eog_counts_100hz.txt" "$stage/hil/rem.txt"
else
  awk 'BEGIN { for (i = 0; i < 6000; i++) print (int(i / 50) % 2 ? 110 + (i % 7) * 6 : 110) }' \
    >"$stage/hil/rem.txt"
  touch "$stage/hil/rem.txt.synthetic"
fi

(cd "$stage" && find . | sort | busybox cpio -o -H newc 2>/dev/null) >"$out.tmp"
mv "$out.tmp" "$out"
