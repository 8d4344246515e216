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

cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" --timeout 600
