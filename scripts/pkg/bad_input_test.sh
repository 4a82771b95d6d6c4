#!/usr/bin/env bash
# The packaging scripts on bad input: each says what is wrong in one line and exits non-zero,
# and no package is left behind as built.
#   scripts/pkg/bad_input_test.sh WORK_DIR
set -uo pipefail

pkg=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=${1:?usage: bad_input_test.sh WORK_DIR}
rm -rf "$work"
mkdir -p "$work"
failures=0
for tool in cmake cpack ninja dpkg-buildflags dpkg-shlibdeps dpkg-deb file strip gzip lintian \
            debootstrap; do
  if ! command -v "$tool" >/dev/null; then
    echo "bad_input_test.sh: $tool is not installed here: skipped"
    exit 77
  fi
done

expect() {  # expect NAME STATUS PATTERN -- COMMAND...: exit STATUS, one line matching PATTERN
  local name=$1 status=$2 pattern=$3
  shift 4
  local out got
  out=$("$@" 2>&1 </dev/null)
  got=$?
  if [ "$got" -ne "$status" ]; then
    echo "FAIL $name: exit status $got, not $status; it said: $out"
    failures=$((failures + 1))
  elif [ "$(printf '%s\n' "$out" | wc -l)" -ne 1 ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAIL $name: not one line matching '$pattern': $out"
    failures=$((failures + 1))
  else
    echo "ok   $name: $out"
  fi
}

expect "chroot test without a package" 1 'usage:' -- bash "$pkg/chroot_test.sh"
expect "chroot test with a missing package" 1 "no package '$work/none.deb'" -- \
  bash "$pkg/chroot_test.sh" "$work/none.deb"

# A PATH with every tool of this machine, from which one at a time is taken away.
bin=$work/bin
mkdir -p "$bin"
for dir in /usr/local/bin /usr/bin /bin /usr/sbin /sbin; do
  for tool in "$dir"/*; do
    [ -x "$tool" ] && [ ! -e "$bin/${tool##*/}" ] && ln -s "$tool" "$bin/${tool##*/}"
  done
done
without() {  # without TOOL COMMAND...: runs COMMAND with TOOL missing from its PATH
  local tool=$1
  shift
  mv "$bin/$tool" "$work/$tool.away"
  env PATH="$bin" "$@"
  local status=$?
  mv "$work/$tool.away" "$bin/$tool"
  return $status
}
for tool in lintian dpkg-shlibdeps cpack; do
  expect "package build without $tool" 1 "$tool is missing" -- without "$tool" bash "$pkg/build_deb.sh"
done
printf '!<arch>\n' >"$work/fake.deb"
if [ "$(id -u)" -eq 0 ]; then
  expect "chroot test without debootstrap" 1 "debootstrap is missing" -- \
    without debootstrap bash "$pkg/chroot_test.sh" "$work/fake.deb"
  # A mirror that cannot be reached (nothing listens on port 9 here): skipped, and said so.
  expect "chroot test without the mirror" 77 "skipped: cannot reach the Debian mirror" -- \
    env SOMNI_DEBIAN_MIRROR=http://127.0.0.1:9/debian bash "$pkg/chroot_test.sh" "$work/fake.deb"
else
  expect "chroot test as a normal user" 77 "skipped: debootstrap and chroot need root" -- \
    bash "$pkg/chroot_test.sh" "$work/fake.deb"
fi

rm -rf "$work"
[ "$failures" -eq 0 ]
