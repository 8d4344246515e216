#!/usr/bin/env bash
# Runs the demo deployment from an existing build:
#   run-demo.sh BUILD_DIR [launcher arguments...]
# DEMO_DIR (default: out/demo) holds the generated game, the update site (with patches for files
# changed since the last run), the versions they are made from, the branded launcher and the
# player's install folder; DEMO_PORT (default 8731) is the local server's port.
# The update server runs for the launcher's run only.
# DEMO_CHANGE=1 rewrites a few bytes in the middle of the game's largest file before publishing,
# so that an installed game is updated by a patch.
# DEMO_WINDOWS_BUILD, a Windows build folder, runs its launcher (.exe) under Wine instead; the
# site and the tools stay BUILD_DIR's.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

BUILD_DIR=$(cd "$1" && pwd)
shift
DEMO_DIR=${DEMO_DIR:-$ROOT/out/demo}
DEMO_PORT=${DEMO_PORT:-8731}
mkdir -p "$DEMO_DIR"
DEMO_DIR=$(cd "$DEMO_DIR" && pwd)
GAME=$DEMO_DIR/game
SITE=$DEMO_DIR/site
INSTALL=$DEMO_DIR/install
LAUNCHER=$BUILD_DIR/src/app/duskhollow-launcher
NAME=duskhollow-launcher
RUN=()
if [ -n "${DEMO_WINDOWS_BUILD:-}" ]; then
  LAUNCHER=$(cd "$DEMO_WINDOWS_BUILD" && pwd)/src/app/duskhollow-launcher.exe
  NAME=duskhollow-launcher.exe
  RUN=("$ROOT/scripts/wine-run")
fi
BRANDED=$DEMO_DIR/launcher/$NAME
ADDRESS=http://127.0.0.1:$DEMO_PORT/

# The operator's side: the game, a launcher branded for this server, and the published site.
if [ ! -d "$GAME" ]; then
  "$BUILD_DIR/tools/demogame/demogame" "$GAME"
fi
if [ "${DEMO_CHANGE:-}" = 1 ]; then
  largest=$(find "$GAME" -type f -printf '%s %p\n' | sort -rn | head -n 1 | cut -d' ' -f2-)
  size=$(stat -c %s "$largest")
  date '+changed %s%N' | dd of="$largest" bs=1 seek=$((size / 2)) conv=notrunc status=none
  CHANGED=${largest#"$GAME"/}
fi
mkdir -p "$(dirname "$BRANDED")"
"$BUILD_DIR/tools/brandsmith/brandsmith" "$LAUNCHER" \
  --out "$BRANDED" --server "$ADDRESS" --shortcut "Duskhollow" \
  --game 'game\duskhollow.sh' --no-shortcut >/dev/null
"$BUILD_DIR/tools/publisher/publish" --quiet --critical 'game/core.dat' --once 'game/settings.ini' \
  --self "$BRANDED" --patches 2 --history "$DEMO_DIR/history" "$GAME" "$SITE"

# The player's side: a fresh install folder holds only the launcher.
mkdir -p "$INSTALL"
if ! cmp -s "$BRANDED" "$INSTALL/$NAME"; then
  cp "$BRANDED" "$INSTALL/$NAME"
fi

SERVER_LOG=$DEMO_DIR/server.log
server/serve.sh "$SITE" "$DEMO_PORT" >"$SERVER_LOG" 2>&1 &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null || true; wait $SERVER_PID 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  curl -sf -o /dev/null "${ADDRESS}files.xml" && break
  sleep 0.1
done

echo "Update site:    $SITE (served at $ADDRESS)"
if [ -n "${CHANGED:-}" ]; then
  echo "Changed:        $CHANGED (a few bytes in its middle); patches.xml offers an update from"
  echo "                each of its last two versions"
fi
echo "Install folder: $INSTALL"
set +e
"${RUN[@]}" "$INSTALL/$NAME" "$@"
status=$?
set -e
echo "Launcher exit code: $status"
if [ -n "${CHANGED:-}" ]; then
  patched=$(sed -n 's/.*sent \([0-9]*\) bytes of \/\.patches\/.*/\1/p' "$SERVER_LOG" | tail -n 1)
  if [ -n "$patched" ]; then
    echo "Patched:        $CHANGED, with a patch of $patched bytes instead of its copy of" \
      "$(stat -c %s "$SITE/$CHANGED.bz2") bytes"
  fi
fi
exit $status
