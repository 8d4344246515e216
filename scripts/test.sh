#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage says how long it took, so the slow ones show in any run's output.
stage_started=$SECONDS
stage_done() {
  echo "test.sh: $1 took $((SECONDS - stage_started)) s"
  stage_started=$SECONDS
}

scripts/install-deps.sh
stage_done "installing the packages"

# The Windows libraries (mingw-w64 and Wine installed, the libraries built unless cached) build in
# the background from here on: the stages before the packages' leave a core idle most of the time
# (one fuzz target at a time, one sanitizer test process). DUSK_SKIP_WINDOWS=1 skips the Windows
# stage.
windows_deps_log=$(mktemp)
windows_deps_pid=
if [ "${DUSK_SKIP_WINDOWS:-0}" != 1 ]; then
  # A process group of its own, so that a run that fails first stops its builds too.
  setsid scripts/windows-deps.sh >"$windows_deps_log" 2>&1 &
  windows_deps_pid=$!
fi
stop_windows_deps() {
  [ -z "$windows_deps_pid" ] || kill -- -"$windows_deps_pid" 2>/dev/null || true
  rm -f "$windows_deps_log"
}
trap stop_windows_deps EXIT
# wait_for_windows_deps: waits for the Windows libraries, failing the run with their log when they
# could not be had; sets windows_deps to their prefix.
wait_for_windows_deps() {
  if ! wait "$windows_deps_pid"; then
    cat "$windows_deps_log" >&2
    echo "test.sh: the Windows libraries could not be built (above)" >&2
    exit 1
  fi
  windows_deps_pid=
  grep '^windows-deps.sh:' "$windows_deps_log" || true
  windows_deps=$(tail -n 1 "$windows_deps_log")
  echo "test.sh: the Windows libraries are in $windows_deps"
}
BUILD_DIR=${BUILD_DIR:-build}
# ccache lets the build without Qt below reuse the objects the two builds share, and a new clone
# reuse those of the last: paths under the clone are hashed relative to it, and the build folder is
# left out of the hash of objects with debug information (their debug information then names the
# folder they were first compiled in).
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
LAUNCHERS=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHERS[@]}"
cmake --build "$BUILD_DIR" -j"$(nproc)"
stage_done "the build"

# Every fuzz target for a bounded time on its seed corpus (its own clang build).
FUZZ_SECONDS=${FUZZ_SECONDS:-30} scripts/fuzz.sh
stage_done "fuzzing"

# The engine's tests under AddressSanitizer and UBSan, the thread pools' under ThreadSanitizer.
scripts/sanitize.sh "$BUILD_DIR" "${LAUNCHERS[@]}"
stage_done "the sanitizers"

# The console launcher, the operator tools and their tests built and run without Qt.
tests/without-qt/check.sh "$BUILD_DIR" "${BUILD_DIR}-without-qt" "${LAUNCHERS[@]}"
stage_done "the build without Qt"

# The Debian packages installed, used as the README says, and removed again. The Windows
# libraries' script installs packages too: apt takes one at a time.
if [ -n "$windows_deps_pid" ]; then
  wait_for_windows_deps
  stage_done "waiting for the Windows libraries"
fi
tests/packages/check.sh "$BUILD_DIR"
stage_done "the packages"

(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)" --timeout 600)
stage_done "the tests"

# The Windows build (mingw-w64) and its tests under Wine; DUSK_SKIP_WINDOWS=1 skips it.
if [ "${DUSK_SKIP_WINDOWS:-0}" = 1 ]; then
  echo "test.sh: the Windows stage is skipped (DUSK_SKIP_WINDOWS=1)"
  exit 0
fi
WINDOWS_BUILD_DIR=${BUILD_DIR}-windows
windows_started=$SECONDS
# The Win32 window's tests open real windows: Wine draws them on an X display of its own (Xvfb,
# on the first free display number) with a compositor, as a player's desktop composes them.
# Wine is started inside that display, so that its desktop process has one.
windows_work=$(mktemp -d)
windows_display_pids=()
stop_windows_stage() {
  scripts/wine-env.sh stop
  [ ${#windows_display_pids[@]} -eq 0 ] || kill "${windows_display_pids[@]}" 2>/dev/null || true
  rm -rf "$windows_work"
  stop_windows_deps
}
trap stop_windows_stage EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$windows_work/display" \
  >"$windows_work/xvfb.log" 2>&1 &
windows_display_pids+=($!)
for _ in $(seq 100); do
  [ -s "$windows_work/display" ] && break
  sleep 0.1
done
[ -s "$windows_work/display" ] || {
  echo "test.sh: Xvfb did not start: $(cat "$windows_work/xvfb.log")" >&2
  exit 1
}
export DISPLAY=:$(cat "$windows_work/display")
xcompmgr >"$windows_work/xcompmgr.log" 2>&1 &
windows_display_pids+=($!)
# A Wine of this prefix left running would keep drawing on the display it was started in.
scripts/wine-env.sh stop
scripts/wine-env.sh start
# A release build without debug information, as operators ship it: it also builds and links in a
# fraction of the time.
cmake -S . -B "$WINDOWS_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "${LAUNCHERS[@]}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DDUSK_WINDOWS_DEPS_PREFIX="$windows_deps" \
  -DDUSK_QT=OFF -DDUSK_SKIN_PICTURES="$(realpath "$BUILD_DIR/resources")"
# Programs and test suites alike must build; the suites run under Wine (CTest runs them through
# the toolchain's emulator).
cmake --build "$WINDOWS_BUILD_DIR" -j"$(nproc)"
stage_done "the Windows build"
(cd "$WINDOWS_BUILD_DIR" && ctest --output-on-failure -j"$(nproc)" --timeout 600)
stage_done "the Windows tests"
bash tests/windows/check.sh "$WINDOWS_BUILD_DIR" "$BUILD_DIR"
stage_done "the Windows launcher's check"
echo "test.sh: the Windows stage took $((SECONDS - windows_started)) s"
