#!/bin/sh
# fuzz.sh: builds the libFuzzer targets with clang++-14 (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (default 60) on a scratch copy of its
# seed corpus in tests/fuzz/corpus/<target>. Exits non-zero on any crash; the crashing input is kept
# in the scratch folder, whose path is printed.
#
#   FUZZ_BUILD_DIR  build folder (default: build-fuzz beside this script's folder)
#   FUZZ_SECONDS    seconds per target (default 60)
#   FUZZ_TARGETS    targets to run (default: all six)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"file_list download_decoder block_decoder settings resource_bundle image_pack"}

mkdir -p "$build"
# ccache, where installed, keeps a second run's build to the sources that changed.
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086 # an empty launcher is no argument
CXX=${CXX:-clang++-14} cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDUSK_WINDOW=OFF -DDUSK_FUZZ=ON $launcher >"$build/fuzz-configure.log" 2>&1 || {
  cat "$build/fuzz-configure.log" >&2
  exit 1
}
for target in $targets; do
  cmake --build "$build" --target "fuzz_$target" -j2
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dusk-fuzz.XXXXXX")
echo "fuzz.sh: scratch folder $scratch"
failed=""
for target in $targets; do
  corpus="$scratch/$target/corpus"
  artifacts="$scratch/$target/"
  mkdir -p "$corpus"
  cp "$root/tests/fuzz/corpus/$target/"* "$corpus/"
  echo "fuzz.sh: fuzz_$target for $seconds s"
  # Sanitizer reports end the run; the fuzzer writes the input that caused them to $artifacts.
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=25 \
    -rss_limit_mb=2048 -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" \
    >"$scratch/$target/log" 2>&1; then
    failed="$failed $target"
    tail -n 60 "$scratch/$target/log" >&2
  else
    grep -E "^(stat::number_of_executed_units|Done )" "$scratch/$target/log" || true
  fi
done

if [ -n "$failed" ]; then
  echo "fuzz.sh: crashes in:$failed (inputs in $scratch)" >&2
  exit 1
fi
rm -rf "$scratch"
echo "fuzz.sh: no crash in $targets"
