#!/usr/bin/env bash
# Set-up, build and run, for a fresh Debian machine or a developer's.
#   scripts/somni.sh run    install what is missing, build, start the monitor
#   scripts/somni.sh test   install what is missing, build, run every test (normal build, the
#                           device rig's short form, the fuzzers for 45 s each, then
#                           AddressSanitizer + UndefinedBehaviorSanitizer, then the package
#                           in a clean chroot)
#   scripts/somni.sh sim ARGS...   build and run somnilumina-sim
#   scripts/somni.sh check ARGS... build and run somnilumina-check
#   scripts/somni.sh bench [NAME...]  build and run the benchmarks, print their table
#   scripts/somni.sh deb    build the Debian package into build/deb/ (Release, lintian-clean)
#   scripts/somni.sh edf-screenshot  install EDFbrowser and Xvfb, build, and redraw the picture of
#                           a night opened in EDFbrowser (docs/edfbrowser_night.png)
#   scripts/somni.sh soak [--nights N] [--seed S]  build and run N seeded nights (default
#                           1000) with faults of every service, with a progress line
#   scripts/somni.sh hil [--short]  install what the device rig needs, build, boot an emulated
#                           PC with a Debian kernel and run the monitor there on the kernel's
#                           joystick, parallel-port and sound drivers (scripts/hil/run.sh)
set -euo pipefail

start_dir=$PWD
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

packages=(g++ clang cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsdl2-dev libasound2-dev libncurses-dev tmux libclang-rt-14-dev libcairo2-dev libpango1.0-dev
          dpkg-dev file lintian mandoc groff-base debootstrap libedf-dev)
# The test of the EDF+ export reads it with MNE-Python, as a sleep lab would.
test_packages=(python3-mne)
# Only for the EDFbrowser picture in docs/developers.md (scripts/edf_screenshot.sh).
screenshot_packages=(edfbrowser xvfb x11-apps netpbm xdotool)
# The device rig's (scripts/hil): the emulated PC, the guest's shell and tools, depmod for the
# kernel's modules, amixer and aplay for the guest's mixer.
hil_packages=(qemu-system-x86 busybox-static kmod alsa-utils python3)

install_missing() {  # [PACKAGE...]: the project's packages, and these
  local missing=()
  for p in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

build() {  # build PRESET [extra cmake args]
  local preset=$1; shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset"
}

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-run}" in
  run)
    install_missing
    build default
    # The log is written where the monitor was started from.
    cd "$start_dir"
    exec "$top/build/default/apps/somnilumina"
    ;;
  sim)
    shift || true
    install_missing
    build default >&2
    exec "$top/build/default/apps/somnilumina-sim" "$@"
    ;;
  check)
    shift || true
    install_missing
    build default >&2
    exec "$top/build/default/apps/somnilumina-check" "$@"
    ;;
  bench)
    shift || true
    install_missing
    build default >&2
    exec bash "$top/bench/run_all.sh" "$@"
    ;;
  soak)
    # Seeded nights in memory, as many as asked (--nights N, default 1000; --seed S repeats a
    # run), with a progress line; a failing night prints its seed and the script that replays it.
    shift || true
    install_missing
    build default >&2
    exec "$top/build/default/tests/reliability/reliability_seeded_nights" --progress "$@" \
      "$top/tests/data"
    ;;
  hil)
    shift || true
    install_missing "${hil_packages[@]}"
    build default >&2
    exec bash "$top/scripts/hil/run.sh" "$@"
    ;;
  edf-screenshot)
    shift || true
    install_missing "${screenshot_packages[@]}"
    build default >&2
    exec bash "$top/scripts/edf_screenshot.sh" "$@"
    ;;
  test)
    install_missing
    # The device rig's packages are wanted, not needed: without them the rig says skipped.
    install_missing "${hil_packages[@]}" || echo "The device rig's packages could not be installed." >&2
    install_missing "${test_packages[@]}"
    flags=()
    [ "${CI:-}" = true ] && flags=(-DSOMNI_WERROR=ON)
    build default "${flags[@]}"
    ctest --preset default -j "$jobs"
    # The short form of the device rig: one boot of an emulated PC, the checks on a short trace.
    bash scripts/hil/run.sh --short
    bash fuzz/run.sh "${SOMNI_FUZZ_SECONDS:-45}"
    build sanitize "${flags[@]}"
    ctest --preset sanitize -j "$jobs"
    # The package, installed and removed as a user would in a clean chroot (skipped, and said
    # so, without root or without the Debian mirror).
    bash scripts/pkg/build_deb.sh
    debs=(build/deb/somnilumina_*.deb)
    status=0
    bash scripts/pkg/chroot_test.sh "${debs[0]}" || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
    ;;
  deb)
    install_missing
    bash scripts/pkg/build_deb.sh
    ;;
  *)
    echo "usage: scripts/somni.sh run | test | deb | bench [NAME...] | sim ARGS... | check ARGS..." \
         "| hil [--short] | soak [--nights N] [--seed S] | edf-screenshot" >&2
    exit 2
    ;;
esac
