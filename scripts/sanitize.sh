#!/usr/bin/env bash
# sanitize.sh QT_BUILD_DIR: the engine's tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the tests that drive the thread pools (the checker's workers, the multi-core decoders, the
# platform's threads) under ThreadSanitizer. Each sanitizer has a build of its own beside
# QT_BUILD_DIR (QT_BUILD_DIR-asan, QT_BUILD_DIR-tsan), without Qt (the skin's pictures come from
# QT_BUILD_DIR), optimised lightly, with line tables for the reports and only the suites it runs.
# Further arguments go to cmake (scripts/test.sh passes its ccache launchers). Run by
# scripts/test.sh; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
QT_BUILD_DIR=$(cd "$1" && pwd)
shift

# The thread pools' suites: the checker's workers, the block and reply decoders, the digests on
# many threads, the fetch's requests in flight, and the platform's threads and main-thread calls.
POOL_TESTS='Workers/CheckerTest.*:BlockDecoder.*:ParallelDecoder.*:ReplyDecoders.*:FileDigest.*'
POOL_TESTS+=':DecoderTest.*:FetchTest.*:ResumeTest.*:PatchTest.*'
PLATFORM_POOL_TESTS='Thread.*'

configure_and_build() {  # configure_and_build DIR SANITIZERS TARGET...
  local dir=$1 sanitizers=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUSK_QT=OFF \
    -DDUSK_SKIN_PICTURES="$QT_BUILD_DIR/resources" -DDUSK_SANITIZE="$sanitizers" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    "${cmake_args[@]}" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log" >&2
    exit 1
  }
  cmake --build "$dir" -j"$(nproc)" --target "$@"
}

cmake_args=("$@")
asan=${QT_BUILD_DIR}-asan
tsan=${QT_BUILD_DIR}-tsan
mkdir -p "$asan" "$tsan"

# UB aborts at its first report instead of carrying on; leaks are reported at exit.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

started=$SECONDS
configure_and_build "$asan" address,undefined engine_tests
"$asan/tests/engine_tests" --gtest_brief=1
echo "sanitize.sh: the engine's tests passed under AddressSanitizer and UBSan" \
  "($((SECONDS - started)) s with the build)"

started=$SECONDS
configure_and_build "$tsan" thread engine_tests platform_tests
"$tsan/tests/engine_tests" --gtest_brief=1 --gtest_filter="$POOL_TESTS"
"$tsan/tests/platform_tests" --gtest_brief=1 --gtest_filter="$PLATFORM_POOL_TESTS"
echo "sanitize.sh: the thread pools' tests passed under ThreadSanitizer" \
  "($((SECONDS - started)) s with the build)"
