#!/usr/bin/env bash
# The main job from one command: installs what is needed, builds, and runs the launcher against a
# local update server that publishes a demo game. Arguments go to the launcher (--console,
# --full-check, --start, --help). Run it again for a quick check that fetches nothing.
#
#   demo.sh --change [ARGUMENTS...]    first changes a few bytes of the demo's largest file and
#                                      publishes again: an installed game is then updated by a
#                                      patch rather than by the file's whole copy
#
#   demo.sh --windows [ARGUMENTS...]   the same demo with the Windows launcher cross-built and run
#                                      under Wine: its window with a display (X), the console front
#                                      end without one; the site and the tools stay Linux ones. WINDOWS_BUILD_DIR (default: build-windows) is its
#                                      build folder; the demo's folder is out/demo-windows.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=no
while [ $# -gt 0 ]; do
  case $1 in
    --windows) windows=yes ;;
    --change) export DEMO_CHANGE=1 ;;
    *) break ;;
  esac
  shift
done

scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target duskhollow-launcher publish brandsmith demogame
if [ $windows = no ]; then
  exec scripts/run-demo.sh "$BUILD_DIR" "$@"
fi

# The Windows launcher takes the skin the Linux build drew (the Windows build has no Qt).
# The Windows libraries: built on the first run (minutes; its progress shows), found later.
scripts/windows-deps.sh
prefix=$(scripts/windows-deps.sh --print-prefix)
WINDOWS_BUILD_DIR=${WINDOWS_BUILD_DIR:-build-windows}
cmake -S . -B "$WINDOWS_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DDUSK_WINDOWS_DEPS_PREFIX="$prefix" -DDUSK_QT=OFF \
  -DDUSK_SKIN_PICTURES="$(cd "$BUILD_DIR" && pwd)/resources" >/dev/null
cmake --build "$WINDOWS_BUILD_DIR" -j"$(nproc)" --target duskhollow-launcher
export DEMO_WINDOWS_BUILD=$WINDOWS_BUILD_DIR
# Wine shows windows on an X display only: without one, the console front end.
[ -n "${DISPLAY:-}" ] || set -- --console "$@"
export DEMO_DIR=${DEMO_DIR:-out/demo-windows}
exec scripts/run-demo.sh "$BUILD_DIR" "$@"
