#!/usr/bin/env bash
# The main job from one command: installs what is needed, builds, and runs the launcher against a
# local update server that publishes a demo game. Arguments go to the launcher (--console,
# --full-check, --start, --help). Run it again for a quick check that fetches nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target duskhollow-launcher publish brandsmith demogame
exec scripts/run-demo.sh "$BUILD_DIR" "$@"
