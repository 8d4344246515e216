#!/bin/sh
# serve.sh SITE_DIR [PORT]: PHP's built-in server for an update site on 127.0.0.1, for
# development, demos and tests. Prints the base address (http://127.0.0.1:PORT/) on the first
# line of standard output, then becomes the server (stop it with SIGTERM or Ctrl-C).
# PORT 0 or absent picks a free port. SITE_DIR need not contain download.php: this folder's
# copy serves it through router.php.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: serve.sh SITE_DIR [PORT]" >&2
  exit 2
fi
server_dir=$(cd "$(dirname "$0")" && pwd)
if ! site=$(cd "$1" 2>/dev/null && pwd -P); then
  echo "serve.sh: $1 is not a folder" >&2
  exit 2
fi
port=${2:-0}
case $port in
  '' | *[!0-9]*) echo "serve.sh: PORT must be a number" >&2; exit 2 ;;
esac
if [ "$port" -eq 0 ]; then
  # The kernel hands out a free port; PHP's server takes it a moment later.
  port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0", $e, $m);
    if ($s === false) exit(1);
    echo substr(strrchr(stream_socket_get_name($s, false), ":"), 1);')
fi

echo "http://127.0.0.1:$port/"
export DUSK_SITE_DIR="$site"
unset PHP_CLI_SERVER_WORKERS  # one process, so that stopping it stops everything
exec php -d post_max_size=8M -d memory_limit=128M \
  -S "127.0.0.1:$port" -t "$site" "$server_dir/router.php"
