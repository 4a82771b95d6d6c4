#!/usr/bin/env bash
# Tests the package as a user would, in a clean Debian chroot made with debootstrap from the
# mirror and suite that apt on this machine uses:
#   - apt-get install ./somnilumina_*.deb pulls in its dependencies;
#   - as a normal user, the monitor shows its screens in tmux and ends with F1;
#   - the simulator runs the sample nights in /usr/share/doc/somnilumina/examples and writes the
#     same logs as the scenario tests expect;
#   - man shows every page without a warning;
#   - apt-get remove, then purge, leave nothing of the package behind.
#   scripts/pkg/chroot_test.sh PACKAGE.deb
# Exit 0 passed, 1 failed, 77 skipped (not root, or the mirror cannot be reached).
# SOMNI_DEBIAN_MIRROR, when set, is the mirror to use instead of apt's.
# The chroot (with man-db and tmux, before the package) is cached in build/chroot/.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cache_dir=$top/build/chroot
user_id=1500
user_name=sleeper

say() { echo "chroot_test.sh: $*"; }
fail() {
  echo "chroot_test.sh: FAILED: $*" >&2
  exit 1
}
skip() {
  echo "chroot_test.sh: skipped: $*" >&2
  exit 77
}

[ $# -eq 1 ] || fail "usage: scripts/pkg/chroot_test.sh PACKAGE.deb"
[ -f "$1" ] || fail "no package '$1' (build it with: bash scripts/somni.sh deb)"
deb=$(realpath "$1")
[ "$(id -u)" -eq 0 ] || skip "debootstrap and chroot need root"
need() {  # need TOOL DEBIAN-PACKAGE
  command -v "$1" >/dev/null || fail "$1 is missing (install the Debian package $2)"
}
need debootstrap debootstrap
need chroot coreutils
need timeout coreutils
need tar tar
need mount mount
need findmnt util-linux
need mountpoint util-linux
[ -x /usr/lib/apt/apt-helper ] || fail "/usr/lib/apt/apt-helper is missing (install the Debian package apt)"

# The suite of this machine, and the first source of Debian's main archive for it, from both
# the one-line lists and the deb822 .sources files.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || suite=bookworm
mirror=$(
  shopt -s nullglob
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -r "$list" ] || continue
    sed -E 's/\[[^]]*\]//' "$list" | awk -v s="$suite" '$1 == "deb" && $3 == s { print $2 }'
  done
  for sources in /etc/apt/sources.list.d/*.sources; do
    awk -v s="$suite" '
      function flush() { if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " s " ") && enabled != "no")
                           { n = split(uris, u, " "); for (k = 1; k <= n; k++) print u[k] }
                         types = ""; uris = ""; suites = ""; enabled = "" }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]*#/ { next }
      tolower($1) == "types:" { $1 = ""; types = $0 }
      tolower($1) == "uris:" { $1 = ""; uris = $0 }
      tolower($1) == "suites:" { $1 = ""; suites = $0 }
      tolower($1) == "enabled:" { enabled = tolower($2) }
      END { flush() }' "$sources"
  done | grep -v -- '-security' | head -n 1
)
[ -z "${SOMNI_DEBIAN_MIRROR:-}" ] || mirror=$SOMNI_DEBIAN_MIRROR
[ -n "$mirror" ] || skip "no Debian source for $suite in /etc/apt/sources.list*"
mirror=${mirror%/}

# Can the mirror be reached? One small download, with a time limit.
probe=$(mktemp)
if ! timeout 30 /usr/lib/apt/apt-helper -o Acquire::Retries=1 download-file "$mirror/dists/$suite/Release" "$probe" \
     >/dev/null 2>&1; then
  rm -f "$probe"
  skip "cannot reach the Debian mirror $mirror for $suite"
fi
rm -f "$probe"

mkdir -p "$cache_dir"
root=$(mktemp -d "$cache_dir/root.XXXXXX")

in_chroot_pids() {  # the processes that run inside this chroot
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && echo "${proc#/proc/}"
  done
  return 0
}
clean_up() {
  local pids
  pids=$(in_chroot_pids)
  # shellcheck disable=SC2086
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  for mount_point in "$root/dev/ptmx" "$root/dev/pts" "$root/proc"; do
    mountpoint -q "$mount_point" 2>/dev/null && umount -l "$mount_point"
  done
  if findmnt -rn -o TARGET | grep -q "^$root"; then
    echo "chroot_test.sh: $root still has mounts; not removed" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap clean_up EXIT

# The base system, made once and kept as a tarball.
tools=man-db,tmux
cache=$cache_dir/$suite-minbase.tar
stamp="$suite $mirror $tools"
if [ ! -s "$cache" ] || [ "$(cat "$cache.source" 2>/dev/null)" != "$stamp" ]; then
  say "making the $suite chroot from $mirror (once; cached in $cache)"
  started=$SECONDS
  debootstrap --variant=minbase --include="$tools" "$suite" "$root" "$mirror" \
    >"$cache_dir/debootstrap.log" 2>&1 ||
    fail "debootstrap failed (see $cache_dir/debootstrap.log)"
  say "debootstrap took $((SECONDS - started)) s"
  tar -C "$root" -cf "$cache.part" . && mv "$cache.part" "$cache"
  echo "$stamp" >"$cache.source"
else
  tar -C "$root" -xf "$cache"
fi

chmod 755 "$root"  # the chroot's own root folder, which its users must pass through
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$root/proc" 2>/dev/null ||
  skip "this machine lets root mount no file system for a chroot (a container without privileges?)"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
[ -e "$root/dev/ptmx" ] || touch "$root/dev/ptmx"
mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"

as_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
as_user() {  # a normal user: its own group only, no device groups
  chroot --userspec="$user_id:$user_id" --groups="$user_id" "$root" /usr/bin/env -i \
    PATH=/usr/bin:/bin HOME=/home/$user_name USER=$user_name LOGNAME=$user_name \
    LANG=C.UTF-8 TERM=xterm "$@"
}
# Every path outside the package manager's own state, the logs, the users' homes and the
# kernel's file systems.
file_list() {
  as_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /home -o -path /var/log -o -path /var/lib/dpkg -o -path /var/lib/apt \
    -o -path /var/cache/apt -o -path /var/cache/debconf -o -path /var/cache/man \) -prune \
    -o -print | LC_ALL=C sort
}

as_root useradd --uid "$user_id" --user-group --create-home --shell /bin/bash "$user_name"
as_root apt-get update -q >"$root/tmp/apt-update.log" 2>&1 ||
  fail "apt-get update in the chroot failed: $(tail -n 3 "$root/tmp/apt-update.log")"
before=$(file_list)
as_root dpkg-query -W -f='${Package}\n' | LC_ALL=C sort >"$root/tmp/packages-before"

# 1. Install: the package and the libraries it needs.
cp "$deb" "$root/tmp/"
package=/tmp/$(basename "$deb")
as_root apt-get install -y -q "$package" >"$root/tmp/install.log" 2>&1 ||
  fail "apt-get install ./$(basename "$deb") failed: $(tail -n 5 "$root/tmp/install.log")"
as_root dpkg-query -W -f='${Package}\n' | LC_ALL=C sort >"$root/tmp/packages-after"
pulled=$(LC_ALL=C comm -13 "$root/tmp/packages-before" "$root/tmp/packages-after" | grep -vx somnilumina || true)
grep -qx 'libsdl2-2.0-0' <<<"$pulled" || fail "apt-get did not pull in libsdl2-2.0-0"
grep -qx 'libedf1' <<<"$pulled" || fail "apt-get did not pull in libedf1"
say "installed, with $(wc -l <<<"$pulled") packages it depends on"
as_root dpkg -L somnilumina >"$root/tmp/package-files"

# 2. The monitor in tmux, as a normal user: the intro screen, the help screen, the monitor with
# no goggles, F1, the close record.
night=/home/$user_name/night
as_user mkdir -p "$night"
tmux_cmd=(as_user tmux -S /tmp/somni-tmux)
"${tmux_cmd[@]}" new-session -d -s night -x 100 -y 30 \
  "cd $night && somnilumina; echo \"exit status \$?\"; sleep 60"
screen() { "${tmux_cmd[@]}" capture-pane -p -t night 2>/dev/null || true; }
wait_for() {  # wait_for TEXT SECONDS
  local deadline=$((SECONDS + $2))
  until screen | grep -qF -- "$1"; do
    if [ $SECONDS -ge $deadline ]; then
      echo "--- the screen:" >&2
      screen >&2
      fail "the monitor did not show '$1'"
    fi
    sleep 0.2
  done
}
wait_for "<Press Any Key to Continue>" 20
"${tmux_cmd[@]}" send-keys -t night Space
wait_for "Function Keys:" 10
wait_for "REM threshold (level to indicate REM detection) =  3" 5
"${tmux_cmd[@]}" send-keys -t night Space
wait_for "Out_File does not exist, Creating..." 10
wait_for "Goggles not connected or to far from your eye?" 10
"${tmux_cmd[@]}" send-keys -t night F1
wait_for "File Closed" 10
wait_for "exit status 0" 10
"${tmux_cmd[@]}" kill-server 2>/dev/null || true
tail -n 1 "$root$night/somni.out" | grep -q ' File Closed'$'\r''$' ||
  fail "the log of the tmux night does not end with the close record"
say "the monitor showed its screens in tmux and ended with F1 (exit status 0)"

# 3. The simulator on the sample nights from the documentation folder.
examples=/usr/share/doc/somnilumina/examples
for name in rem_cycle whole_night; do
  as_user mkdir -p "/home/$user_name/$name"
  as_user somnilumina-sim --script "$examples/$name.script" --log-dir "/home/$user_name/$name" \
    >"$root/tmp/$name.screen" 2>"$root/tmp/$name.errors" ||
    fail "somnilumina-sim --script $examples/$name.script failed: $(head -n 3 "$root/tmp/$name.errors")"
  cmp -s "$root/home/$user_name/$name/somni.out" "$top/tests/scenarios/expected/$name.out" ||
    fail "the simulated night $name.script did not give the log that the scenario tests expect"
done
say "the simulator ran the sample nights from $examples"
# The README's morning: the report on the whole night, written into that night's own folder.
as_user somnilumina-report "/home/$user_name/whole_night/somni.out" \
  -o "/home/$user_name/whole_night/night_report.png" \
  --rem 23:45-23:55,1:15-1:29:19,2:45-3:10,4:15-4:35,5:35-6:03:38 \
  >"$root/tmp/report.out" 2>"$root/tmp/report.errors" ||
  fail "the README's report failed: $(head -n 3 "$root/tmp/report.errors")"
[[ -s "$root/home/$user_name/whole_night/night_report.png" ]] ||
  fail "the README's report wrote no night_report.png"
say "the report drew the README's night from the installed examples"
# The sleep lab's files: tune reads the EDF and the hypnogram through the installed libedf1.
as_user somnilumina-tune "$examples/sleep_edf_sc4001_first5min_psg.edf" --grid Rem_Threshold=2 \
  --rem "$examples/sleep_edf_sc4001_hypnogram.edf" >"$root/tmp/tune_edf.out" 2>&1 ||
  fail "somnilumina-tune on the sample EDF failed: $(head -n 3 "$root/tmp/tune_edf.out")"
grep -q 'signal "EOG horizontal"' "$root/tmp/tune_edf.out" ||
  fail "somnilumina-tune on the sample EDF did not say its signal: $(head -n 3 "$root/tmp/tune_edf.out")"
say "tune read the sample EDF and its hypnogram"

# 4. The check program without goggles, ended by a signal.
as_user timeout --preserve-status -s INT 3 somnilumina-check </dev/null >"$root/tmp/check.out" 2>&1 ||
  fail "somnilumina-check did not end cleanly on SIGINT: $(tail -n 3 "$root/tmp/check.out")"
grep -q '^Joystick: *none found' "$root/tmp/check.out" ||
  fail "somnilumina-check did not report the missing joystick"

# 5. The manual pages: every one in the package.
grep -E '^/usr/share/man/man[0-9]/[^/]+\.gz$' "$root/tmp/package-files" >"$root/tmp/man-pages" ||
  fail "the package has no manual pages"
while read -r path; do
  name=${path##*/}
  name=${name%.gz}
  section=${name##*.}
  name=${name%.*}
  rendered=$(as_user env MANWIDTH=80 MANPAGER=cat man --warnings "$section" "$name" \
             2>"$root/tmp/man.errors") ||
    fail "man $section $name failed: $(head -n 3 "$root/tmp/man.errors")"
  [ ! -s "$root/tmp/man.errors" ] ||
    fail "man $section $name warned: $(head -n 3 "$root/tmp/man.errors")"
  grep -q '^NAME' <<<"$rendered" || fail "man $section $name shows no NAME section"
done <"$root/tmp/man-pages"
as_user env MANPAGER=cat man somnilumina 2>/dev/null | grep -q 'THE STATUS LINE' ||
  fail "man somnilumina does not show the monitor's page"
say "man shows all $(wc -l <"$root/tmp/man-pages") pages"

# 6. Remove, then purge: nothing of the package is left.
as_root apt-get remove -y -q somnilumina >"$root/tmp/remove.log" 2>&1 ||
  fail "apt-get remove failed: $(tail -n 3 "$root/tmp/remove.log")"
while read -r path; do
  [ -d "$root$path" ] && continue  # shared folders such as /usr/bin stay
  [ ! -e "$root$path" ] || fail "apt-get remove left $path"
done <"$root/tmp/package-files"
# A package without configuration files is gone whole after remove; one that has them is
# purged. Then the libraries that came with it go too.
if as_root dpkg-query -W -f='${Status}' somnilumina 2>/dev/null | grep -q 'config-files'; then
  as_root apt-get purge -y -q somnilumina >"$root/tmp/purge.log" 2>&1 ||
    fail "apt-get purge failed: $(tail -n 3 "$root/tmp/purge.log")"
fi
as_root dpkg-query -W -f='${Status}' somnilumina 2>/dev/null | grep -q . &&
  fail "dpkg still knows somnilumina after remove and purge"
as_root apt-get autoremove -y -q --purge >"$root/tmp/autoremove.log" 2>&1 ||
  fail "apt-get autoremove --purge failed: $(tail -n 3 "$root/tmp/autoremove.log")"
after=$(file_list)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") | head -n 20 >&2
  fail "the file system differs from before the install (above)"
fi
say "apt-get remove and purge left nothing behind"
say "passed"
