#!/usr/bin/env bash
# check.sh BUILD_DIR: the Debian packages as an operator and a player use them. Builds both
# packages from BUILD_DIR with CPack, installs the operator's with apt-get, publishes, brands and
# serves a small game with the installed tools, packages the branded launcher for players,
# installs that package and lets its launcher install the game (console), then removes both
# packages and everything it made. Needs root (or sudo) and apt-get; run by scripts/test.sh.
set -euo pipefail
BUILD_DIR=$(cd "$1" && pwd)
PACKAGES=(duskhollow-operator duskhollow-launcher)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

fail() { echo "FAILED: $*" >&2; exit 1; }

for p in "${PACKAGES[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    fail "$p is installed on this machine; this check installs and removes it, so remove it first"
  fi
done

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  for p in "${PACKAGES[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok"; then
      $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$p" >"$WORK/purge.log" 2>&1 ||
        echo "warning: could not remove $p: $(cat "$WORK/purge.log")" >&2
    fi
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
apt_install() {
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" \
    >"$WORK/apt.log" 2>&1 || fail "apt-get install $*: $(cat "$WORK/apt.log")"
}
package() {  # package OUT_DIR: both packages of BUILD_DIR into OUT_DIR
  (cd "$WORK" && cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$1" >"$WORK/cpack.log" 2>&1) ||
    fail "cpack: $(cat "$WORK/cpack.log")"
}

# The operator installs the kit.
package "$WORK/packages"
apt_install "$WORK"/packages/duskhollow-operator_*.deb
for tool in publish brandsmith packwriter; do
  [ "$(command -v "$tool")" = "/usr/bin/$tool" ] || fail "$tool is not installed in /usr/bin"
  "$tool" --version | grep -q "^$tool [0-9]" || fail "$tool --version: $("$tool" --version)"
done
for page in publish brandsmith; do
  [ -f "/usr/share/man/man1/$page.1" ] || fail "no man page for $page"
done
SHARE=/usr/share/duskhollow
"$SHARE/launcher/duskhollow-launcher" --version | grep -q "^duskhollow-launcher [0-9]" ||
  fail "no unbranded launcher under $SHARE that answers --version"

# A small game, served by the installed server files, its launcher branded for that server.
GAME=$WORK/game
mkdir -p "$GAME/game" "$GAME/Data/Sub Folder" "$WORK/site"
printf '#!/bin/sh\necho started\n' >"$GAME/game/run.sh"
printf 'core' >"$GAME/game/core.dat"
printf 'volume=3\n' >"$GAME/game/settings.ini"
head -c 300000 /dev/urandom >"$GAME/Data/Sub Folder/map é.dat"
"$SHARE/server/serve.sh" "$WORK/site" 0 >"$WORK/server.out" 2>"$WORK/server.log" &
SERVER_PID=$!
for _ in $(seq 100); do
  ADDRESS=$(head -n 1 "$WORK/server.out" 2>/dev/null || true)
  [ -n "$ADDRESS" ] && break
  sleep 0.1
done
[ -n "$ADDRESS" ] || fail "serve.sh printed no address: $(cat "$WORK/server.log")"
mkdir -p "$WORK/branded"
brandsmith "$SHARE/launcher/duskhollow-launcher" --out "$WORK/branded/duskhollow-launcher" \
  --server "$ADDRESS" --no-shortcut --game 'game\run.sh' >/dev/null ||
  fail "brandsmith could not brand the installed launcher"
publish -q --critical 'game/core.dat' --once 'game/settings.ini' \
  --self "$WORK/branded/duskhollow-launcher" "$GAME" "$WORK/site" >"$WORK/publish.out" ||
  fail "publish: $(cat "$WORK/publish.out")"
for _ in $(seq 50); do
  curl -sf -o /dev/null "${ADDRESS}files.xml" && break
  sleep 0.1
done
publish --check "$ADDRESS" >"$WORK/check.out" || fail "publish --check: $(cat "$WORK/check.out")"

# The player installs the branded launcher's package and starts it.
DUSK_PLAYER_LAUNCHER=$WORK/branded/duskhollow-launcher package "$WORK/player-packages"
apt_install "$WORK"/player-packages/duskhollow-launcher_*.deb
cmp -s /usr/lib/duskhollow/duskhollow-launcher "$WORK/branded/duskhollow-launcher" ||
  fail "the player's package does not hold the branded launcher"
PLAYER=$WORK/player
set +e
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$WORK/home" DUSKHOLLOW_HOME="$PLAYER" \
  duskhollow --console >"$WORK/player.out" 2>&1
status=$?
set -e
[ "$status" -eq 0 ] || fail "duskhollow --console: exit $status $(cat "$WORK/player.out")"
(cd "$GAME" && find . -type f -print0 | xargs -0 md5sum) >"$WORK/game.md5"
(cd "$PLAYER" && md5sum -c --quiet "$WORK/game.md5") || fail "the player's files differ from the game"

# Removing the packages takes every installed file with them.
for p in "${PACKAGES[@]}"; do
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$p" >"$WORK/purge.log" 2>&1 ||
    fail "apt-get purge $p: $(cat "$WORK/purge.log")"
done
for gone in /usr/bin/publish /usr/bin/brandsmith /usr/bin/packwriter /usr/bin/duskhollow \
  /usr/lib/duskhollow /usr/share/duskhollow; do
  [ ! -e "$gone" ] || fail "$gone is still there after the packages were removed"
done
echo "packages: installed, published, branded, served, installed the game, removed"
