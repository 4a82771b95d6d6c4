#!/usr/bin/env bash
# Builds the Debian package from a Release build without sanitizers, checks what is in it and
# lints it. Only a package that passed every check is left in build/deb/.
#   scripts/pkg/build_deb.sh
# Environment: SOMNI_PACKAGE_MAINTAINER (the Maintainer field), SOURCE_DATE_EPOCH (the date of
# the changelog entry; the last commit's by default), SOMNI_JOBS (parallel build jobs).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$top"
build_dir=$top/build/package
out_dir=$top/build/deb

fail() {
  echo "build_deb.sh: $*" >&2
  exit 1
}

need() {  # need TOOL DEBIAN-PACKAGE
  command -v "$1" >/dev/null || fail "$1 is missing (install the Debian package $2)"
}
need cmake cmake
need cpack cmake
need ninja ninja-build
need dpkg-buildflags dpkg-dev
need dpkg-shlibdeps dpkg-dev
need dpkg-deb dpkg
need file file
need strip binutils
need gzip gzip
need lintian lintian

# No package from an earlier run may pass for this one's.
rm -rf "$out_dir"
mkdir -p "$out_dir"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
  export SOURCE_DATE_EPOCH
fi

# Debian's hardening flags (fortified functions, stack protector, RELRO, BIND_NOW, PIE).
cppflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
cxxflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
cflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS)
ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
# GCC 12 at -O2 with fortified functions warns falsely about std::string's operator+
# (-Wrestrict, GCC bug 105651): silenced here so that a real warning stands out.
cxxflags+=" -Wno-restrict"

config=(-S "$top" -B "$build_dir" -G Ninja
        -DCMAKE_BUILD_TYPE=Release -DSOMNI_SANITIZE=OFF -DSOMNI_FUZZ=OFF -DSOMNI_BENCH=OFF
        -DBUILD_TESTING=OFF
        "-DCMAKE_C_FLAGS=$cppflags $cflags" "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags"
        "-DCMAKE_EXE_LINKER_FLAGS=$ldflags")
[ -z "${SOMNI_PACKAGE_MAINTAINER:-}" ] ||
  config+=("-DSOMNI_PACKAGE_MAINTAINER=$SOMNI_PACKAGE_MAINTAINER")

mkdir -p "$build_dir"
build_log=$build_dir/build.log
echo "Building the Release build for the package in $build_dir"
if ! { cmake "${config[@]}" && cmake --build "$build_dir" -j "${SOMNI_JOBS:-$(nproc 2>/dev/null || echo 2)}"; } \
     >"$build_log" 2>&1; then
  tail -n 30 "$build_log" >&2
  fail "the Release build failed (the whole output is in $build_log)"
fi

rm -rf "$build_dir/cpack"
(cd "$build_dir" && cpack -G DEB -B "$build_dir/cpack" >"$build_dir/cpack.log" 2>&1) ||
  { tail -n 30 "$build_dir/cpack.log" >&2; fail "cpack failed (see $build_dir/cpack.log)"; }
shopt -s nullglob
debs=("$build_dir"/cpack/somnilumina_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages, not one"
deb=${debs[0]}

# What a user needs must be in it.
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for path in ./usr/bin/somnilumina ./usr/bin/somnilumina-sim ./usr/bin/somnilumina-check \
            ./usr/share/man/man1/somnilumina.1.gz ./usr/share/man/man1/somnilumina-sim.1.gz \
            ./usr/share/man/man1/somnilumina-check.1.gz ./usr/share/man/man5/somni.out.5.gz \
            ./usr/share/doc/somnilumina/README.md ./usr/share/doc/somnilumina/copyright \
            ./usr/share/doc/somnilumina/docs/developers.md \
            ./usr/share/doc/somnilumina/docs/night_report.png \
            ./usr/share/doc/somnilumina/docs/edfbrowser_night.png \
            ./usr/share/doc/somnilumina/changelog.gz \
            ./usr/share/doc/somnilumina/examples/rem_cycle.script \
            ./usr/share/doc/somnilumina/examples/whole_night.script \
            ./usr/share/doc/somnilumina/examples/rem_eog_counts_100hz.txt \
            ./usr/share/doc/somnilumina/examples/wake_eog_counts_100hz.txt \
            ./usr/share/doc/somnilumina/examples/sleep_edf_sc4001_stages.csv \
            ./usr/share/doc/somnilumina/examples/sleep_edf_sc4001_first5min_psg.edf \
            ./usr/share/doc/somnilumina/examples/sleep_edf_sc4001_first5min_psg.bdf \
            ./usr/share/doc/somnilumina/examples/sleep_edf_sc4001_hypnogram.edf \
            ./usr/share/doc/somnilumina/examples/README.md; do
  grep -qxF "$path" <<<"$contents" || fail "${path#.} is not in the package"
done
# Every program has its manual page.
for program in $(grep '^\./usr/bin/[^/]\+$' <<<"$contents"); do
  name=${program##*/}
  grep -qxF "./usr/share/man/man1/$name.1.gz" <<<"$contents" ||
    fail "/usr/bin/$name has no manual page in the package"
done
depends=$(dpkg-deb --field "$deb" Depends)
grep -q 'libsdl2' <<<"$depends" || fail "the package's Depends lacks SDL2: '$depends'"
# EDF and BDF are read and written with EDFlib, the shared library of Debian's libedf1.
grep -q 'libedf1' <<<"$depends" || fail "the package's Depends lacks libedf1: '$depends'"

# lintian: errors reject the package; warnings are shown.
lint=$(lintian --fail-on error --display-info "$deb" 2>&1) || {
  printf '%s\n' "$lint" >&2
  fail "lintian found errors in $(basename "$deb")"
}
[ -z "$lint" ] || printf 'lintian:\n%s\n' "$lint"

cp "$deb" "$out_dir/"
echo "Built $out_dir/$(basename "$deb") (Depends: $depends)"
