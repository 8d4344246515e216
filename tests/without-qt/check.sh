#!/usr/bin/env bash
# check.sh QT_BUILD_DIR OUT_DIR: builds the console launcher, the operator tools and their tests
# with -DDUSK_QT=OFF into OUT_DIR (the skin's pictures come from QT_BUILD_DIR, which drew them),
# proves that nothing in that build found or links Qt, and runs the tests whose subject differs
# from the Qt build's: those that run the launcher program (console-only here) and the layering of
# this build's link graph. Every other suite is the same code, compiled the same way, as in
# QT_BUILD_DIR, whose CTest runs it. Run by scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
QT_BUILD_DIR=$(cd "$1" && pwd)
OUT_DIR=$2

fail() { echo "FAILED: $*" >&2; exit 1; }

cmake -S . -B "$OUT_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUSK_QT=OFF \
  -DDUSK_SKIN_PICTURES="$QT_BUILD_DIR/resources" "${@:3}"
cmake --build "$OUT_DIR" -j"$(nproc)"

# No find_package(Qt6) ran: the cache names no Qt package folder.
if grep -q '^Qt6[A-Za-z]*_DIR' "$OUT_DIR/CMakeCache.txt"; then
  fail "the build without Qt looked for Qt: $(grep '^Qt6' "$OUT_DIR/CMakeCache.txt" | head -3)"
fi
# No program of it loads a Qt library.
programs=()
while IFS= read -r -d '' f; do
  head -c 4 "$f" | grep -q $'\x7fELF' && programs+=("$f")
done < <(find "$OUT_DIR" -path "$OUT_DIR/CMakeFiles" -prune -o -type f -perm -u+x -print0)
[ ${#programs[@]} -gt 0 ] || fail "no programs were built in $OUT_DIR"
for program in "${programs[@]}"; do
  if ldd "$program" | grep -qi 'libQt'; then
    fail "$program loads Qt: $(ldd "$program" | grep -i libQt | head -3)"
  fi
done
for required in src/app/duskhollow-launcher tools/publisher/publish tools/brandsmith/brandsmith \
  tools/packwriter/packwriter; do
  [ -x "$OUT_DIR/$required" ] || fail "$required was not built without Qt"
done
echo "Without Qt: ${#programs[@]} programs built, none loads Qt"

cd "$OUT_DIR"
ctest --output-on-failure -j"$(nproc)" --timeout 600 -L '^(launcher|build-graph)$'
