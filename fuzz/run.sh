#!/usr/bin/env bash
# Builds the fuzz targets with clang (the fuzz preset, build/fuzz) and runs each for a bounded
# time.
#   fuzz/run.sh [SECONDS [TARGET...]]   seconds per target, 45 by default; every target unless
#                                       some are named (fuzz_answer fuzz_keys fuzz_script
#                                       fuzz_log_tail)
# Exits non-zero when a target finds a crash, a sanitizer report or a failed check; the input
# that did it is left in build/fuzz/artifacts/.
set -euo pipefail

seconds=${1:-45}
shift || true
case "$seconds" in
  ''|*[!0-9]*) echo "usage: fuzz/run.sh [SECONDS [TARGET...]]" >&2; exit 2 ;;
esac

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build/fuzz

# The "fuzz" preset: clang, SOMNI_FUZZ on, no tests or benchmarks, in build/fuzz.
cd "$top"
cmake --preset fuzz >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_answer fuzz_keys fuzz_script fuzz_log_tail)
cmake --build --preset fuzz --target "${targets[@]}"

run_target() {  # run_target NAME SEEDS...
  local name=$1
  shift
  local corpus=$build/corpus/$name artifacts=$build/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: $name for ${seconds} s" >&2
  "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$@"
}

for name in "${targets[@]}"; do
  case $name in
    fuzz_answer) run_target fuzz_answer "$top/fuzz/seeds/answer" ;;
    fuzz_keys) run_target fuzz_keys "$top/fuzz/seeds/keys" ;;
    # The scenario scripts seed the script reader beside its own few.
    fuzz_script) run_target fuzz_script "$top/fuzz/seeds/script" "$top/tests/scenarios/scripts" ;;
    fuzz_log_tail) run_target fuzz_log_tail "$top/fuzz/seeds/log_tail" ;;
    *) echo "fuzz/run.sh: no target $name" >&2; exit 2 ;;
  esac
done
echo "fuzz: no crash" >&2
