#!/bin/sh
# serve-nginx.sh SITE_DIR PORT [--tls CERT KEY]: the update site on 127.0.0.1:PORT under nginx
# with PHP-FPM, from this folder's templates rendered into a temporary prefix, as a deployment
# serves it (many connections at once, which serve.sh's single process cannot). For benchmarks,
# staging and tests. With --tls, PORT speaks HTTPS (HTTP/2, or HTTP/1.1 for clients that do not
# offer it) with the certificate chain CERT and its private key KEY, both PEM files.
# The access log (PREFIX/access.log) names each request's connection and protocol.
# Stays in the foreground; SIGTERM or Ctrl-C stops both servers and removes the prefix.
set -eu

usage="usage: serve-nginx.sh SITE_DIR PORT [--tls CERT KEY]"
if [ $# -ne 2 ] && [ $# -ne 5 ]; then
  echo "$usage" >&2
  exit 2
fi
server_dir=$(cd "$(dirname "$0")" && pwd)
if ! site=$(cd "$1" 2>/dev/null && pwd -P); then
  echo "serve-nginx.sh: $1 is not a folder" >&2
  exit 2
fi
port=$2
case $port in
  '' | *[!0-9]*) echo "serve-nginx.sh: PORT must be a number" >&2; exit 2 ;;
esac
# An absolute path of a file that can be read, for nginx, which reads it from its own prefix.
readable_file() {
  if [ ! -f "$1" ] || [ ! -r "$1" ]; then
    echo "serve-nginx.sh: $1 is not a file that can be read" >&2
    exit 2
  fi
  echo "$(cd "$(dirname "$1")" && pwd -P)/$(basename "$1")"
}
scheme=http
listen=127.0.0.1:$port
if [ $# -eq 5 ]; then
  if [ "$3" != --tls ]; then
    echo "$usage" >&2
    exit 2
  fi
  cert=$(readable_file "$4")
  key=$(readable_file "$5")
  scheme=https
  listen="$listen ssl http2"
fi

find_program() {
  for candidate in "$@"; do
    if [ -x "$candidate" ]; then
      echo "$candidate"
      return
    fi
  done
}
nginx=$(find_program /usr/sbin/nginx /usr/bin/nginx)
# Debian names PHP-FPM after its version.
fpm=$(find_program /usr/sbin/php-fpm /usr/bin/php-fpm /usr/sbin/php-fpm[0-9]*)
if [ -z "$nginx" ] || [ -z "$fpm" ]; then
  echo "serve-nginx.sh: nginx and PHP-FPM must be installed (scripts/install-deps.sh)" >&2
  exit 1
fi

prefix=$(mktemp -d)
fpm_pid=
nginx_pid=
stop() {
  [ -z "$nginx_pid" ] || kill "$nginx_pid" 2>/dev/null || true
  [ -z "$fpm_pid" ] || kill "$fpm_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$prefix"
}
trap stop EXIT
trap 'exit 0' INT TERM

cp /etc/nginx/fastcgi_params "$prefix/fastcgi_params"
socket=$prefix/fpm.sock
"$server_dir/render-config.sh" "$server_dir/nginx/site.conf.in" "$prefix/site.conf" \
  "LISTEN=$listen" SERVER_NAME=_ "SITE_DIR=$site" \
  "DOWNLOAD_PHP=$server_dir/download.php" "FPM_SOCKET=$socket" \
  "TLS_CERTIFICATE=${cert-}" "TLS_KEY=${key-}"
"$server_dir/render-config.sh" "$server_dir/nginx/standalone.conf.in" "$prefix/nginx.conf" \
  "PREFIX=$prefix" "SITE_CONF=$prefix/site.conf"
"$server_dir/render-config.sh" "$server_dir/php-fpm/pool.conf.in" "$prefix/pool.conf" \
  "USER=$(id -un)" "GROUP=$(id -gn)" "FPM_SOCKET=$socket"
"$server_dir/render-config.sh" "$server_dir/php-fpm/standalone.conf.in" "$prefix/php-fpm.conf" \
  "PREFIX=$prefix" "POOL_CONF=$prefix/pool.conf"

# Started by root, both would hand their workers to another account, which cannot read the
# temporary prefix.
as_root=
[ "$(id -u)" -ne 0 ] || as_root=1
"$fpm" -F ${as_root:+-R} -y "$prefix/php-fpm.conf" &
fpm_pid=$!
# nginx takes requests once it runs: PHP-FPM's socket must be there by then.
tries=0
while [ ! -S "$socket" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$fpm_pid" 2>/dev/null; then
    echo "serve-nginx.sh: PHP-FPM did not start: $(cat "$prefix/php-fpm.log" 2>/dev/null)" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -n "$as_root" ]; then
  "$nginx" -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" -g "user root;" &
else
  "$nginx" -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" &
fi
nginx_pid=$!
echo "$scheme://127.0.0.1:$port/"
wait
