#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)"

# Every fuzz target for a bounded time on its seed corpus (its own clang build).
FUZZ_SECONDS=${FUZZ_SECONDS:-30} scripts/fuzz.sh

# The Debian packages installed, used as the README says, and removed again.
tests/packages/check.sh "$BUILD_DIR"

cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" --timeout 600
