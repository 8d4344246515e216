#!/usr/bin/env bash
# wine-env.sh: the Wine the Windows build's tests run in. Sourced from bash it sets the environment
# (WINEPREFIX, WINEDLLOVERRIDES, WINEDEBUG, wine64 on PATH) and starts Wine; run as a program it
# starts or stops Wine:
#
#   . scripts/wine-env.sh          environment, and Wine running
#   scripts/wine-env.sh start      Wine running (creates the prefix on first use)
#   scripts/wine-env.sh stop       stops the prefix's wineserver and every program in it
#
#   DUSK_WINEPREFIX  the Wine prefix (default: ~/.cache/duskhollow/wineprefix)
#
# A cold Wine start costs seconds, so the wineserver stays (persistent) until stopped, with the
# services wineboot starts. Both get /dev/null for every stream and no other open descriptor:
# anything they inherit, such as CTest's output pipe, would stay open as long as they run and
# keep the test runner waiting.

export WINEPREFIX=${DUSK_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/duskhollow/wineprefix}
# No prompts to install Mono or Gecko; no debug channels on the tests' output.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all

dusk_wine_dir() {
  local dir
  for dir in /usr/lib/wine /usr/lib64/wine /usr/lib/x86_64-linux-gnu/wine; do
    if [ -x "$dir/wine64" ]; then
      echo "$dir"
      return 0
    fi
  done
  command -v wine64 >/dev/null && dirname "$(command -v wine64)" && return 0
  echo "wine-env.sh: no wine64 (scripts/windows-deps.sh installs it)" >&2
  return 1
}

if _dusk_wine_dir=$(dusk_wine_dir); then
  case ":$PATH:" in
  *":$_dusk_wine_dir:"*) ;;
  *) export PATH="$_dusk_wine_dir:$PATH" ;;
  esac
fi
unset _dusk_wine_dir

# Runs a command in its own session with /dev/null for its streams and no other descriptor open.
dusk_wine_detached() {
  (
    local fd
    for fd in "/proc/$BASHPID/fd/"*; do
      fd=${fd##*/}
      [ "$fd" -gt 2 ] && eval "exec $fd>&-"
    done
    exec setsid --wait "$@" </dev/null >/dev/null 2>&1
  )
}

# Starts the prefix's wineserver unless it runs, then wineboot: it creates a new prefix (marked
# booted only once that succeeded) or starts the services for a fresh wineserver. A lock keeps
# parallel tests from booting the same prefix twice.
dusk_wine_start() {
  mkdir -p "$WINEPREFIX"
  (
    flock 9 || exit 1
    local started=0
    dusk_wine_detached wineserver -p && started=1
    if [ ! -f "$WINEPREFIX/.dusk-booted" ]; then
      dusk_wine_detached wine64 wineboot -i && touch "$WINEPREFIX/.dusk-booted"
      # The first boot leaves a second service manager running beside the first, and services
      # started on demand (the RPC service, which the browser control's transfers ask for) then
      # fail after a 10 s wait. A restart leaves one.
      wineserver -k 2>/dev/null || true
      wineserver -w 2>/dev/null || true
      dusk_wine_detached wineserver -p
      dusk_wine_detached wine64 wineboot
    elif [ $started -eq 1 ]; then
      dusk_wine_detached wine64 wineboot
    fi
  ) 9>"$WINEPREFIX/.dusk-start.lock"
}

dusk_wine_stop() {
  [ -d "$WINEPREFIX" ] || return 0
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-start}" in
  start) dusk_wine_start ;;
  stop) dusk_wine_stop ;;
  *)
    echo "usage: wine-env.sh [start|stop]" >&2
    exit 2
    ;;
  esac
else
  dusk_wine_start
fi
