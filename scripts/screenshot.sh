#!/bin/sh
# screenshot.sh BUILD_DIR [OUT_PNG]: a screenshot of the launcher's window in the middle of an
# update, as a player sees it, written to OUT_PNG (docs/screenshot.png when not given).
#
# Builds nothing: BUILD_DIR must hold the built launcher, brandsmith and publish. Starts a virtual
# display (Xvfb on the first free display number, 1024x768x24) with a compositor
# (xcompmgr) so that the translucent window composes over the desktop, publishes a small game,
# serves it slowly on 127.0.0.1 (PHP's built-in server), brands a copy of the launcher for it,
# runs it, captures the screen while the status text, both bars part way, the size and the speed
# show, and stops everything it started.
#
# DUSK_SCREEN_WINDOWS_BUILD, a Windows build folder, takes the Windows launcher's window instead
# (run under Wine, started in that display; docs/screenshot-windows.png when OUT_PNG is not
# given). Wine's prefix is DUSK_WINEPREFIX's (scripts/wine-env.sh); Wine is stopped at the end.
set -eu

usage() {
  echo "usage: screenshot.sh BUILD_DIR [OUT_PNG]" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" 2>/dev/null && pwd) || { echo "screenshot.sh: $1 is not a folder" >&2; exit 2; }
windows_build=${DUSK_SCREEN_WINDOWS_BUILD:-}
if [ -n "$windows_build" ]; then
  windows_build=$(cd "$windows_build" 2>/dev/null && pwd) ||
    { echo "screenshot.sh: $DUSK_SCREEN_WINDOWS_BUILD is not a folder" >&2; exit 2; }
  out=${2:-$root/docs/screenshot-windows.png}
  # Wine's start and its slower first paint come first.
  settle=${DUSK_SCREEN_SETTLE:-16}
else
  out=${2:-$root/docs/screenshot.png}
fi
# Bytes a second the server sends, and how long after the start the picture is taken.
rate=${DUSK_SCREEN_RATE:-120000}
settle=${settle:-${DUSK_SCREEN_SETTLE:-9}}

launcher=$build/src/app/duskhollow-launcher
installed=duskhollow-launcher
if [ -n "$windows_build" ]; then
  launcher=$windows_build/src/app/duskhollow-launcher.exe
  installed=duskhollow-launcher.exe
fi
brandsmith=$build/tools/brandsmith/brandsmith
publish=$build/tools/publisher/publish
for program in "$launcher" "$brandsmith" "$publish"; do
  [ -x "$program" ] || { echo "screenshot.sh: $program is not built" >&2; exit 1; }
done
for tool in Xvfb xcompmgr import convert display php; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
pids=""
wine_display=""
cleanup() {
  [ -z "$wine_display" ] || DISPLAY=$wine_display "$root/scripts/wine-env.sh" stop || true
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  for pid in $pids; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A small game: three files of random bytes (their copies do not shrink) and the game program.
mkdir -p "$work/game/bin" "$work/game/data" "$work/site" "$work/install" "$work/home"
for part in 1 2 3; do
  head -c 700000 /dev/urandom >"$work/game/data/terrain$part.pak"
done
printf '#!/bin/sh\necho "Duskhollow"\n' >"$work/game/bin/duskhollow"
"$publish" "$work/game" "$work/site" >/dev/null

port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0", $e, $m);
  if ($s === false) exit(1);
  echo substr(strrchr(stream_socket_get_name($s, false), ":"), 1);')
DUSK_SITE_DIR=$work/site DUSK_SERVER_DIR=$root/server DUSK_BYTES_PER_SECOND=$rate \
  php -S "127.0.0.1:$port" -t "$work/site" "$root/tests/window/slow-router.php" \
  >"$work/server.log" 2>&1 &
pids="$pids $!"

cp "$launcher" "$work/install/$installed"
"$brandsmith" "$work/install/$installed" --server "http://127.0.0.1:$port/" \
  --shortcut Duskhollow --no-shortcut --game bin/duskhollow >/dev/null

# Xvfb writes its display number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids="$pids $!"
tries=0
until [ -s "$work/display" ]; do
  tries=$((tries + 1))
  [ $tries -lt 100 ] || { echo "screenshot.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
display=:$(cat "$work/display")
DISPLAY=$display xcompmgr >"$work/xcompmgr.log" 2>&1 &
pids="$pids $!"
# A dusk-blue desktop under the window: a picture in a window of its own mapped first (with no
# window manager, later windows stack above it). The compositor paints the root window grey
# whatever its background is.
convert -size 1024x768 'gradient:#3a4a6b-#121826' "$work/desktop.png"
DISPLAY=$display display -immutable -borderwidth 0 -geometry 1024x768+0+0 "$work/desktop.png" \
  >/dev/null 2>&1 &
pids="$pids $!"

if [ -n "$windows_build" ]; then
  # Wine started inside this display, so that its desktop process has one.
  wine_display=$display
  DISPLAY=$display "$root/scripts/wine-env.sh" start
  DISPLAY=$display "$root/scripts/wine-run" "$work/install/$installed" >"$work/launcher.log" 2>&1 &
  pids="$pids $!"
else
  # A home of its own: no desktop entry or icon lands in the real one; no session bus.
  env -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" HOME="$work/home" \
    XDG_RUNTIME_DIR="$work/home" QTWEBENGINE_DISABLE_SANDBOX=1 \
    "$work/install/$installed" >"$work/launcher.log" 2>&1 &
  pids="$pids $!"
fi
sleep "$settle"
mkdir -p "$(dirname "$out")"
import -display "$display" -window root "$out"
echo "$out"
