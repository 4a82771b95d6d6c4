#!/usr/bin/env bash
# Builds the fuzz targets with clang (the fuzz preset, build/fuzz) and runs each for a bounded
# time.
#   fuzz/run.sh [SECONDS]   seconds per target, 60 by default
# Exits non-zero when a target finds a crash, a sanitizer report or a failed check; the input
# that did it is left in build/fuzz/artifacts/.
set -euo pipefail

seconds=${1:-60}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: fuzz/run.sh [SECONDS]" >&2; exit 2 ;;
esac

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build/fuzz

# The "fuzz" preset: clang, SOMNI_FUZZ on, no tests or benchmarks, in build/fuzz.
cd "$top"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_answer fuzz_keys

run_target() {  # run_target NAME SEEDS
  local name=$1 seeds=$2
  local corpus=$build/corpus/$name artifacts=$build/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: $name for ${seconds} s" >&2
  "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$seeds"
}

run_target fuzz_answer "$top/fuzz/seeds/answer"
run_target fuzz_keys "$top/fuzz/seeds/keys"
echo "fuzz: no crash" >&2
