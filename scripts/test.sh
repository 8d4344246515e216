#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
# ccache lets the build without Qt below reuse the objects the two builds share.
export CCACHE_BASEDIR=$PWD
LAUNCHERS=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHERS[@]}"
cmake --build "$BUILD_DIR" -j"$(nproc)"

# Every fuzz target for a bounded time on its seed corpus (its own clang build).
FUZZ_SECONDS=${FUZZ_SECONDS:-30} scripts/fuzz.sh

# The console launcher, the operator tools and their tests built and run without Qt.
tests/without-qt/check.sh "$BUILD_DIR" "${BUILD_DIR}-without-qt" "${LAUNCHERS[@]}"

# The Debian packages installed, used as the README says, and removed again.
tests/packages/check.sh "$BUILD_DIR"

(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)" --timeout 600)

# The Windows build (mingw-w64) and its tests under Wine; DUSK_SKIP_WINDOWS=1 skips it.
if [ "${DUSK_SKIP_WINDOWS:-0}" = 1 ]; then
  echo "test.sh: the Windows stage is skipped (DUSK_SKIP_WINDOWS=1)"
  exit 0
fi
WINDOWS_BUILD_DIR=${BUILD_DIR}-windows
windows_started=$SECONDS
# Installs mingw-w64 and Wine, builds the libraries unless they are cached; the last line printed
# is their prefix.
windows_deps=$(scripts/windows-deps.sh | tail -n 1)
trap 'scripts/wine-env.sh stop' EXIT
scripts/wine-env.sh start
cmake -S . -B "$WINDOWS_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHERS[@]}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DDUSK_WINDOWS_DEPS_PREFIX="$windows_deps" \
  -DDUSK_QT=OFF -DDUSK_SKIN_PICTURES="$(realpath "$BUILD_DIR/resources")"
# Programs and test suites alike must build; the suites run under Wine (CTest runs them through
# the toolchain's emulator).
cmake --build "$WINDOWS_BUILD_DIR" -j"$(nproc)"
(cd "$WINDOWS_BUILD_DIR" && ctest --output-on-failure -j"$(nproc)" --timeout 600)
bash tests/windows/check.sh "$WINDOWS_BUILD_DIR" "$BUILD_DIR"
echo "test.sh: the Windows stage took $((SECONDS - windows_started)) s"
