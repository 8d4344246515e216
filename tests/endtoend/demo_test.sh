#!/usr/bin/env bash
# The README's main command end to end, console front end: a first run installs everything, a
# second fetches nothing, a damaged file is repaired by --full-check, and with the server down the
# launcher fails with its message.
set -euo pipefail
BUILD_DIR=$(cd "$1" && pwd)
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export DEMO_DIR
DEMO_DIR=$(mktemp -d)
trap 'rm -rf "$DEMO_DIR"' EXIT
DEMO_PORT=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo substr(strrchr(stream_socket_get_name($s, false), ":"), 1);')
export DEMO_PORT
unset DISPLAY WAYLAND_DISPLAY

fail() { echo "FAILED: $*" >&2; exit 1; }
demo() { "$ROOT/scripts/run-demo.sh" "$BUILD_DIR" "$@" > "$DEMO_DIR/out.txt" 2>&1; }

demo --console || fail "first run: exit $? $(cat "$DEMO_DIR/out.txt")"
grep -q "Download complete, You may start the game" "$DEMO_DIR/out.txt" || fail "first run did not download"
(cd "$DEMO_DIR/game" && find . -type f -print0 | xargs -0 md5sum) > "$DEMO_DIR/published.md5"
(cd "$DEMO_DIR/install" && md5sum -c --quiet "$DEMO_DIR/published.md5") || fail "installed files differ"

demo --console || fail "second run: exit $?"
grep -q "All files are up to date, You may start the game" "$DEMO_DIR/out.txt" || fail "second run fetched"
grep -q "Downloading Data" "$DEMO_DIR/out.txt" && fail "second run downloaded a file"

echo "damaged" > "$DEMO_DIR/install/Data/Maps/Dusk Harbor/Models/Model 3.bin"
demo --console --full-check || fail "full check: exit $?"
(cd "$DEMO_DIR/install" && md5sum -c --quiet "$DEMO_DIR/published.md5") || fail "full check did not repair"

demo --console --start || fail "start: exit $?"
grep -q "Duskhollow started" "$DEMO_DIR/out.txt" || sleep 1
grep -q "Duskhollow started" "$DEMO_DIR/out.txt" || fail "the game did not start: $(cat "$DEMO_DIR/out.txt")"

set +e
"$DEMO_DIR/install/duskhollow-launcher" --console > "$DEMO_DIR/down.txt" 2>&1
status=$?
set -e
[ "$status" -eq 3 ] || fail "server down: exit $status"
grep -q "Unable to download..." "$DEMO_DIR/down.txt" || fail "server down: no message"
echo "demo command: 1 passed, 0 failed"
