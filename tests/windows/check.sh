#!/usr/bin/env bash
# check.sh WINDOWS_BUILD LINUX_BUILD: the Windows launcher end to end under Wine. The Linux
# publisher and brandsmith make the site and brand the .exe; server/serve.sh (PHP) serves it on
# 127.0.0.1, and nginx with PHP-FPM serves it over TLS. One line per case; exits non-zero at the
# first case that fails, with what was expected and the launcher's output.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: check.sh WINDOWS_BUILD LINUX_BUILD" >&2
  exit 2
fi
WIN_BUILD=$(cd "$1" && pwd)
LINUX_BUILD=$(cd "$2" && pwd)
ROOT=$(cd "$(dirname "$0")/../.." && pwd)

LAUNCHER_EXE=$WIN_BUILD/src/app/duskhollow-launcher.exe
HOLDFILE_EXE=$WIN_BUILD/tests/windows/holdfile.exe
ROOTSTORE_EXE=$WIN_BUILD/tests/windows/rootstore.exe
LINUX_LAUNCHER=$LINUX_BUILD/src/app/duskhollow-launcher
PUBLISH=$LINUX_BUILD/tools/publisher/publish
BRANDSMITH=$LINUX_BUILD/tools/brandsmith/brandsmith
for program in "$LAUNCHER_EXE" "$HOLDFILE_EXE" "$ROOTSTORE_EXE" "$LINUX_LAUNCHER" "$PUBLISH" \
  "$BRANDSMITH"; do
  [ -f "$program" ] || {
    echo "check.sh: $program is missing (build the Windows and the Linux programs first)" >&2
    exit 2
  }
done

# CHECK_KEEP=1 keeps the temporary folder (the outputs, the site, the install folders).
# How long one launcher run may take, how long a self-replacement may take to finish, and how
# long a helper may take to start.
LAUNCH_SECONDS=180
REPLACE_SECONDS=60
HELPER_SECONDS=30

# shellcheck source=scripts/wine-env.sh disable=SC1091
. "$ROOT/scripts/wine-env.sh"

WORK=$(mktemp -d)
[ -z "${CHECK_KEEP:-}" ] || echo "check.sh: keeping $WORK (runs.txt has every launcher output)"
GAME=$WORK/game
SITE=$WORK/site
# The player's folder has a blank and letters beyond ASCII: every path the launcher, cmd and the
# helpers take goes through them.
INSTALL="$WORK/Spiele Dämmerung"
SERVER_PID=
HOLDER_PID=
TLS_PIDS=()
CA_IN_STORE=
PASSED=0

cleanup() {
  set +e
  [ -n "$HOLDER_PID" ] && touch "$WORK/release" && wait "$HOLDER_PID"
  [ -n "$CA_IN_STORE" ] && wine64 "$ROOTSTORE_EXE" remove "$(win_path "$WORK/tls/ca.der")"
  for pid in $SERVER_PID "${TLS_PIDS[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -n "${CHECK_KEEP:-}" ] || rm -rf "$WORK"
} >/dev/null 2>&1
trap cleanup EXIT
trap 'exit 130' INT TERM

# Wine maps the root of this machine to drive Z:.
win_path() {
  local path=${1//\//\\}
  printf 'Z:%s' "$path"
}

CASE=
fail() {
  echo "FAILED $CASE: $*"
  if [ -f "$WORK/out.txt" ]; then
    echo "--- the last launcher output:"
    cat "$WORK/out.txt"
  fi
  echo "windows end to end: $PASSED passed, 1 failed"
  exit 1
}
passed() {
  PASSED=$((PASSED + 1))
  echo "ok     $CASE"
}

write_file() {
  mkdir -p "$(dirname "$1")"
  printf '%s' "$2" >"$1"
}

publish() {
  "$PUBLISH" --quiet --critical 'game/core.dat' --once 'game/settings.ini' "$@" "$GAME" "$SITE" \
    >"$WORK/publish.txt" 2>&1 || fail "publish: $(cat "$WORK/publish.txt")"
}

# brand LAUNCHER OUT SERVER GAME_PATH: a launcher branded for SERVER, written to OUT.
brand() {
  mkdir -p "$(dirname "$2")"
  "$BRANDSMITH" "$1" --out "$2" --server "$3" --shortcut Duskhollow --game "$4" --no-shortcut \
    >"$WORK/brand.txt" 2>&1 || fail "brandsmith: $(cat "$WORK/brand.txt")"
}

# launch FOLDER [ARGUMENTS...]: the Windows launcher installed in FOLDER, console front end;
# STATUS is its exit code and out.txt its output (cmd's line ends made Unix ones).
launch() {
  local folder=$1
  shift
  set +e
  # Into a file, not a pipe: a launcher it starts (a replaced one) may hold its output open.
  timeout "$LAUNCH_SECONDS" wine64 "$folder/duskhollow-launcher.exe" --console "$@" </dev/null \
    >"$WORK/raw.txt" 2>&1
  STATUS=$?
  set -e
  tr -d '\r' <"$WORK/raw.txt" >"$WORK/out.txt"
  printf '=== %s: launcher %s, exit code %s\n' "$CASE" "$*" "$STATUS" >>"$WORK/runs.txt"
  cat "$WORK/out.txt" >>"$WORK/runs.txt"
}

expect_status() {
  [ "$STATUS" -ne 124 ] || fail "the launcher ran longer than ${LAUNCH_SECONDS}s"
  [ "$STATUS" -eq "$1" ] || fail "exit code $STATUS, expected $1"
}
expect_output() {
  grep -qF -- "$1" "$WORK/out.txt" || fail "the output lacks \"$1\""
}

# Every file of the game folder is in FOLDER with the same bytes.
expect_installed() {
  local folder=$1 rel
  while IFS= read -r -d '' rel; do
    cmp -s "$GAME/$rel" "$folder/$rel" || fail "$rel differs from the published file"
  done < <(cd "$GAME" && find . -type f -print0)
}

# Requests the PHP server has accepted so far.
requests() { grep -c ' Accepted$' "$WORK/server.log" || true; }

# The last status the console printed: its line before the closing size and speed figures.
final_status() { grep -v -e '^\*\*\* ' -e '^[0-9.]* [KMG]\?B' "$1" | tail -n 1; }

# A port of 127.0.0.1 that nothing listens on.
free_port() {
  # shellcheck disable=SC2016  # PHP's variables, not the shell's
  php -r '$s = stream_socket_server("tcp://127.0.0.1:0");
    echo substr(strrchr(stream_socket_get_name($s, false), ":"), 1);'
}

# expect_replaced FOLDER NEWER STAMP_FOLDER: within REPLACE_SECONDS update.bat has put NEWER in
# place of FOLDER's launcher and gone, and the new copy has run (only it keeps its stamp in
# STAMP_FOLDER); then the new copy's window, which stays open, is closed.
expect_replaced() {
  local folder=$1 newer=$2 stamp=$1/$3/data.dat
  local exe=$folder/duskhollow-launcher.exe
  replaced() {
    [ ! -e "$folder/update.bat" ] && [ -f "$stamp" ] && [ ! -e "$exe.old" ] && cmp -s "$exe" "$newer"
  }
  wait_until "$REPLACE_SECONDS" replaced ||
    fail "after ${REPLACE_SECONDS}s: update.bat $([ -e "$folder/update.bat" ] && echo left || echo gone), launcher $(cmp -s "$exe" "$newer" && echo new || echo old), new copy $([ -f "$stamp" ] && echo ran || echo "did not run"), kept copy $([ -e "$exe.old" ] && echo left || echo removed)"
  [ ! -e "$exe.new" ] || fail "the downloaded copy was left beside it"
  # The new copy starts without arguments, as a player's does: its window, which stays open.
  wine64 taskkill /f /im duskhollow-launcher.exe >/dev/null 2>&1 || true
}

wait_until() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  until "$@"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

# ----------------------------------------------------------------------------------------------
# The operator's side: a game with a large file (fetched by a GET of its own), many small ones
# (fetched in batches), a critical file, a once file and a name beyond ASCII.
write_file "$GAME/game/duskhollow.exe" "not really a program"
write_file "$GAME/game/core.dat" "critical bytes"
write_file "$GAME/game/settings.ini" "volume=3"
write_file "$GAME/Data/Zone 1/ünïcode & more.txt" "$(printf 'u%.0s' $(seq 5000))"
mkdir -p "$GAME/Data"
head -c $((10 << 20)) /dev/urandom >"$GAME/Data/world.pak"
for i in $(seq 0 29); do write_file "$GAME/Locale/s$i.txt" "text $i"; done
publish

PORT=$(free_port)
ADDRESS=http://127.0.0.1:$PORT/
"$ROOT/server/serve.sh" "$SITE" "$PORT" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
wait_until 10 curl -sf -o /dev/null "${ADDRESS}files.xml" || fail "serve.sh did not start"

brand "$LAUNCHER_EXE" "$INSTALL/duskhollow-launcher.exe" "$ADDRESS" 'game\duskhollow.exe'

CASE="a. fresh install: every file as published, exit code and final status as on Linux"
launch "$INSTALL"
expect_status 0
expect_output "Download complete, You may start the game"
expect_installed "$INSTALL"
cp "$WORK/out.txt" "$WORK/windows-first.txt"
brand "$LINUX_LAUNCHER" "$WORK/linux/duskhollow-launcher" "$ADDRESS" 'game\duskhollow.exe'
set +e
(unset DISPLAY WAYLAND_DISPLAY && "$WORK/linux/duskhollow-launcher" --console) \
  >"$WORK/linux-first.txt" 2>&1 </dev/null
linux_status=$?
set -e
[ "$linux_status" -eq "$STATUS" ] || fail "Linux exit code $linux_status, Windows $STATUS"
[ "$(final_status "$WORK/linux-first.txt")" = "$(final_status "$WORK/windows-first.txt")" ] ||
  fail "final status on Linux \"$(final_status "$WORK/linux-first.txt")\", on Windows \"$(final_status "$WORK/windows-first.txt")\""
passed

CASE="b. second run: a quick check that fetches nothing"
before=$(requests)
launch "$INSTALL"
expect_status 0
expect_output "All files are up to date, You may start the game"
[ "$(requests)" -eq $((before + 1)) ] || fail "$(($(requests) - before)) requests, expected only the list's"
passed

CASE="c. a published change is fetched; a damaged file is repaired by --full-check"
write_file "$GAME/Locale/s7.txt" "changed text"
publish
launch "$INSTALL"
expect_status 0
expect_output "Download complete, You may start the game"
expect_installed "$INSTALL"
write_file "$INSTALL/Locale/s3.txt" "damaged"
launch "$INSTALL"
expect_status 0
[ "$(cat "$INSTALL/Locale/s3.txt")" = damaged ] || fail "a quick check read a file that did not change"
launch "$INSTALL" --full-check
expect_status 0
expect_installed "$INSTALL"
passed

CASE="d. self-replacement: update.bat run by cmd puts the newer launcher in place"
# The newer build keeps its stamp in "next": only it writes there, so the stamp shows it ran.
brand "$LAUNCHER_EXE" "$WORK/newer/duskhollow-launcher.exe" "$ADDRESS" 'next\duskhollow.exe'
publish --self "$WORK/newer/duskhollow-launcher.exe"
launch "$INSTALL"
expect_status 4
expect_replaced "$INSTALL" "$WORK/newer/duskhollow-launcher.exe" next
passed

CASE="e. a file held open by another process is reported in use; the next run repairs it"
write_file "$GAME/Locale/s9.txt" "text nine, changed while held"
publish
wine64 "$HOLDFILE_EXE" "$(win_path "$INSTALL/Locale/s9.txt")" "$(win_path "$WORK/release")" \
  >"$WORK/holder.txt" 2>&1 </dev/null &
HOLDER_PID=$!
wait_until "$HELPER_SECONDS" grep -qs holding "$WORK/holder.txt" ||
  fail "holdfile did not open the file: $(cat "$WORK/holder.txt")"
launch "$INSTALL"
expect_status 3
expect_output "FILE IN USE!"
expect_output "Unable to download..."
[ "$(cat "$INSTALL/Locale/s9.txt")" = "text 9" ] || fail "the held file was changed"
touch "$WORK/release"
wait "$HOLDER_PID" || fail "holdfile failed: $(cat "$WORK/holder.txt")"
HOLDER_PID=
launch "$INSTALL"
expect_status 0
expect_installed "$INSTALL"
passed

# ----------------------------------------------------------------------------------------------
# The same site over TLS, from nginx and PHP-FPM with the shipped templates, with a certificate
# from a certificate authority of the test's own.
CASE="f. HTTPS: an untrusted certificate is refused, accepted once its authority is in the root store"
TLS=$WORK/tls
mkdir -p "$TLS"
command -v nginx >/dev/null || fail "nginx is not installed (scripts/install-deps.sh installs it)"
FPM=$(command -v php-fpm || find /usr/sbin -name 'php-fpm*' -print -quit)
[ -n "$FPM" ] || fail "php-fpm is not installed (scripts/install-deps.sh installs it)"
{
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$TLS/ca.key" -out "$TLS/ca.pem" -days 2 \
    -subj "/CN=Duskhollow Test Authority" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl req -newkey rsa:2048 -nodes -keyout "$TLS/server.key" -out "$TLS/server.csr" \
    -subj "/CN=127.0.0.1"
  printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$TLS/server.ext"
  openssl x509 -req -in "$TLS/server.csr" -CA "$TLS/ca.pem" -CAkey "$TLS/ca.key" \
    -CAcreateserial -days 2 -extfile "$TLS/server.ext" -out "$TLS/server.pem"
  openssl x509 -in "$TLS/ca.pem" -outform der -out "$TLS/ca.der"
} >"$TLS/openssl.log" 2>&1 || fail "openssl: $(cat "$TLS/openssl.log")"

TLS_PORT=$(free_port)
render() { "$ROOT/server/render-config.sh" "$ROOT/server/$1" "$TLS/$2" "${@:3}" || fail "render $1"; }
cp /etc/nginx/fastcgi_params "$TLS/fastcgi_params"
render nginx/site.conf.in site.conf "LISTEN=127.0.0.1:$TLS_PORT ssl" SERVER_NAME=_ \
  "SITE_DIR=$SITE" "DOWNLOAD_PHP=$ROOT/server/download.php" "FPM_SOCKET=$TLS/fpm.sock"
printf 'ssl_certificate %s;\nssl_certificate_key %s;\ninclude %s;\n' \
  "$TLS/server.pem" "$TLS/server.key" "$TLS/site.conf" >"$TLS/tls-site.conf"
render nginx/standalone.conf.in nginx.conf "PREFIX=$TLS" "SITE_CONF=$TLS/tls-site.conf"
render php-fpm/pool.conf.in pool.conf "USER=$(id -un)" "GROUP=$(id -gn)" "FPM_SOCKET=$TLS/fpm.sock"
render php-fpm/standalone.conf.in php-fpm.conf "PREFIX=$TLS" "POOL_CONF=$TLS/pool.conf"
fpm_args=(-F -y "$TLS/php-fpm.conf")
nginx_args=(-p "$TLS" -c "$TLS/nginx.conf" -e "$TLS/error.log")
# Started by root, nginx would run its workers as "nobody", who cannot read a private folder.
if [ "$(id -u)" -eq 0 ]; then
  fpm_args+=(-R)
  nginx_args+=(-g "user root;")
fi
"$FPM" "${fpm_args[@]}" >"$TLS/fpm.out" 2>&1 &
TLS_PIDS+=($!)
wait_until 10 test -S "$TLS/fpm.sock" || fail "php-fpm did not start: $(cat "$TLS/fpm.out")"
nginx "${nginx_args[@]}" >"$TLS/nginx.out" 2>&1 &
TLS_PIDS+=($!)
TLS_ADDRESS=https://127.0.0.1:$TLS_PORT/
wait_until 10 curl -sf --cacert "$TLS/ca.pem" -o /dev/null "${TLS_ADDRESS}files.xml" ||
  fail "nginx did not serve the site over TLS: $(cat "$TLS/nginx.out" "$TLS/error.log" 2>/dev/null)"

# A launcher for another server than the self entry's: the site goes without one.
publish --no-self
TLS_INSTALL=$WORK/tls-install
brand "$LAUNCHER_EXE" "$TLS_INSTALL/duskhollow-launcher.exe" "$TLS_ADDRESS" 'game\duskhollow.exe'
launch "$TLS_INSTALL"
expect_status 3
expect_output "Transfer failed: ${TLS_ADDRESS}files.xml: SSL certificate problem"
[ ! -e "$TLS_INSTALL/game/core.dat" ] || fail "files were written from an untrusted server"

wine64 "$ROOTSTORE_EXE" add "$(win_path "$TLS/ca.der")" >"$TLS/store.txt" 2>&1 ||
  fail "rootstore add: $(cat "$TLS/store.txt")"
CA_IN_STORE=yes
launch "$TLS_INSTALL"
expect_status 0
expect_output "Download complete, You may start the game"
expect_installed "$TLS_INSTALL"

wine64 "$ROOTSTORE_EXE" remove "$(win_path "$TLS/ca.der")" >"$TLS/store.txt" 2>&1 ||
  fail "rootstore remove: $(cat "$TLS/store.txt")"
CA_IN_STORE=
# With the authority gone again, so is the trust: the prefix is as it was.
launch "$TLS_INSTALL"
expect_status 3
expect_output "SSL certificate problem"
passed

# ----------------------------------------------------------------------------------------------
# Code signing as an operator does it after branding, with a certificate of the test's own.
CASE="g. signing: a signed launcher verifies, reads its settings, installs; rebranding drops the signature with a warning; self-updates to unsigned and signed launchers"
SIGN=$WORK/signing
mkdir -p "$SIGN"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$SIGN/key.pem" -out "$SIGN/cert.pem" -days 2 \
  -subj "/CN=Duskhollow Test Publisher" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=critical,digitalSignature" >"$SIGN/openssl.log" 2>&1 ||
  fail "openssl: $(cat "$SIGN/openssl.log")"
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (scripts/windows-deps.sh installs it)"
sign() {
  osslsigncode sign -certs "$SIGN/cert.pem" -key "$SIGN/key.pem" -n Duskhollow -in "$1" -out "$2" \
    >"$SIGN/sign.txt" 2>&1 || fail "osslsigncode sign: $(cat "$SIGN/sign.txt")"
}
signature_verifies() { osslsigncode verify -CAfile "$SIGN/cert.pem" -in "$1" >"$SIGN/verify.txt" 2>&1; }
SIGNED_INSTALL=$WORK/signed-install
SIGNED=$SIGNED_INSTALL/duskhollow-launcher.exe
brand "$LAUNCHER_EXE" "$SIGN/branded.exe" "$ADDRESS" 'game\duskhollow.exe'
mkdir -p "$SIGNED_INSTALL"
sign "$SIGN/branded.exe" "$SIGNED"
signature_verifies "$SIGNED" || fail "the signed launcher does not verify: $(cat "$SIGN/verify.txt")"
"$BRANDSMITH" "$SIGNED" --print >"$SIGN/print.txt" 2>&1 || fail "brandsmith --print: $(cat "$SIGN/print.txt")"
grep -qF "Server address: $ADDRESS" "$SIGN/print.txt" || fail "brandsmith --print: $(cat "$SIGN/print.txt")"
publish --self "$SIGNED"
launch "$SIGNED_INSTALL"
expect_status 0
expect_output "Download complete, You may start the game"
expect_installed "$SIGNED_INSTALL"

# Rebranded, it is no longer signed, and says so; it still runs: the installed one updates to it.
mkdir -p "$SIGN/unsigned"
"$BRANDSMITH" "$SIGNED" --out "$SIGN/unsigned/duskhollow-launcher.exe" --game 'next\duskhollow.exe' \
  >"$SIGN/rebrand.txt" 2>&1 || fail "brandsmith: $(cat "$SIGN/rebrand.txt")"
grep -qF "brandsmith: warning: \"$SIGNED\" was signed" "$SIGN/rebrand.txt" ||
  fail "rebranding a signed launcher gave no warning: $(cat "$SIGN/rebrand.txt")"
! signature_verifies "$SIGN/unsigned/duskhollow-launcher.exe" ||
  fail "the rebranded launcher still claims the old signature"
publish --self "$SIGN/unsigned/duskhollow-launcher.exe"
launch "$SIGNED_INSTALL"
expect_status 4
expect_replaced "$SIGNED_INSTALL" "$SIGN/unsigned/duskhollow-launcher.exe" next

# Signed again (and rebranded, for a stamp of its own), it is taken as any launcher is.
brand "$SIGN/unsigned/duskhollow-launcher.exe" "$SIGN/next2.exe" "$ADDRESS" 'next2\duskhollow.exe'
mkdir -p "$SIGN/newer"
sign "$SIGN/next2.exe" "$SIGN/newer/duskhollow-launcher.exe"
publish --self "$SIGN/newer/duskhollow-launcher.exe"
launch "$SIGNED_INSTALL"
expect_status 4
expect_replaced "$SIGNED_INSTALL" "$SIGN/newer/duskhollow-launcher.exe" next2
signature_verifies "$SIGNED" || fail "the launcher in place is not the signed one: $(cat "$SIGN/verify.txt")"
passed

CASE="h. setup program: signed, installs silently per user with a Start-menu entry and an uninstall entry; the installed launcher installs the game; the silent uninstall keeps the game"
SETUP=$WORK/setup
mkdir -p "$SETUP"
# Of the launcher the site lists (signed in case g), so that the installed one needs no update.
"$BRANDSMITH" "$SIGN/newer/duskhollow-launcher.exe" --installer "$SETUP/unsigned-setup.exe" \
  >"$SETUP/brandsmith.txt" 2>&1 || fail "brandsmith --installer: $(cat "$SETUP/brandsmith.txt")"
sign "$SETUP/unsigned-setup.exe" "$SETUP/setup.exe"
signature_verifies "$SETUP/setup.exe" || fail "the signed setup does not verify: $(cat "$SIGN/verify.txt")"
PROFILE=$WINEPREFIX/drive_c/users/$(id -un)
PROGRAMS=$PROFILE/AppData/Local/Programs/Duskhollow
START_ENTRY="$PROFILE/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Duskhollow.lnk"
UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Duskhollow'
# What an earlier run left in the Wine prefix must not count.
remove_setup_install() {
  rm -rf "$PROGRAMS" "$START_ENTRY"
  wine64 reg delete "$UNINSTALL_KEY" /f >/dev/null 2>&1 || true
}
remove_setup_install
# A folder that holds something else is never taken: the uninstaller may remove its folder whole.
mkdir -p "$SETUP/taken"
write_file "$SETUP/taken/letter.txt" "mine"
set +e
wine64 "$SETUP/setup.exe" /S "/D=$(win_path "$SETUP/taken")" >"$SETUP/out.txt" 2>&1
status=$?
set -e
[ "$status" -eq 2 ] || fail "a setup into a folder of other files: exit code $status, expected 2"
[ ! -e "$SETUP/taken/duskhollow-launcher.exe" ] || fail "the setup wrote into a folder of other files"
wine64 "$SETUP/setup.exe" /S >"$SETUP/out.txt" 2>&1 || fail "the silent setup failed: $(cat "$SETUP/out.txt")"
cmp -s "$PROGRAMS/duskhollow-launcher.exe" "$SIGN/newer/duskhollow-launcher.exe" ||
  fail "no launcher, or another one, in $PROGRAMS"
[ -f "$PROGRAMS/uninstall.exe" ] || fail "no uninstaller in $PROGRAMS"
[ -f "$START_ENTRY" ] || fail "no Start-menu entry"
tr -d '\0' <"$START_ENTRY" | grep -qF 'Programs\Duskhollow\duskhollow-launcher.exe' ||
  fail "the Start-menu entry does not lead to the installed launcher"
wine64 reg query "$UNINSTALL_KEY" >"$SETUP/key.txt" 2>&1 || fail "no uninstall entry: $(cat "$SETUP/key.txt")"
grep -q 'UninstallString.*Programs\\Duskhollow\\uninstall.exe' "$SETUP/key.txt" ||
  fail "the uninstall entry does not run the uninstaller: $(cat "$SETUP/key.txt")"
launch "$PROGRAMS"
expect_status 0
expect_output "Download complete, You may start the game"
expect_installed "$PROGRAMS"
# The uninstaller runs from a copy of itself, as every NSIS uninstaller does: it ends at once.
wine64 "$PROGRAMS/uninstall.exe" /S >"$SETUP/out.txt" 2>&1 || fail "the silent uninstall failed"
uninstalled() { [ ! -e "$PROGRAMS/duskhollow-launcher.exe" ] && [ ! -e "$PROGRAMS/uninstall.exe" ] && [ ! -e "$START_ENTRY" ]; }
wait_until "$HELPER_SECONDS" uninstalled || fail "the launcher, the uninstaller or the Start-menu entry is left"
! wine64 reg query "$UNINSTALL_KEY" >/dev/null 2>&1 || fail "the uninstall entry is left"
[ -f "$PROGRAMS/game/core.dat" ] || fail "the silent uninstall removed the game's files"
remove_setup_install
passed

CASE="i. the launcher every case ran ships without symbols or debug information, which lie beside it"
OBJDUMP=x86_64-w64-mingw32-objdump
"$OBJDUMP" -h "$LAUNCHER_EXE" >"$WORK/sections.txt" || fail "$OBJDUMP cannot read the launcher"
grep -q '\.gnu_debuglink' "$WORK/sections.txt" || fail "the launcher has no debug link"
! grep -q '\.debug_' "$WORK/sections.txt" || fail "the launcher carries debug information"
"$OBJDUMP" -t "$LAUNCHER_EXE" | grep -q 'no symbols' || fail "the launcher carries symbols"
[ "$("$OBJDUMP" -t "$LAUNCHER_EXE.debug" | grep -c ' main$')" -ge 1 ] ||
  fail "duskhollow-launcher.exe.debug beside it lacks the launcher's symbols"
passed

echo "windows end to end: $PASSED passed, 0 failed"
