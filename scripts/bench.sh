#!/usr/bin/env bash
# Performance benchmark: measures the launcher against the tools a user would reach for, on
# generated games served from 127.0.0.1, and prints a table of ratios against baselines measured
# in the same run. The table also goes to bench/RESULTS.md with the date, core count and commit.
#
#   scripts/bench.sh
#
# Environment:
#   BENCH_DIR     scratch folder (default out/bench): games, sites, installs, logs; generated
#                 games and published sites are reused by later runs
#   BUILD_DIR     an existing build to take the launcher, publish and brandsmith from; without it
#                 the working tree is built into build-bench
#   BENCH_SOURCE  "head" builds the last commit (exported into BENCH_DIR) instead of the working
#                 tree, so that uncommitted work of others does not end up in the figures
#   BUILD_JOBS    parallel build jobs (default 2)
#   BENCH_PORT    first of the nine local ports the update sites are served on (default 8761)
#   RUNS_SHORT, RUNS_LONG  runs per figure for the short and the long measurements (5 and 3)
#   BENCH_NOTE    a remark for the results file (e.g. what else was running on the machine)
#   BENCH_RESULTS where the results go (default bench/RESULTS.md; "-" prints them only)
#   BENCH_FIGURES which figures to measure (default "1 2 3 4 5 6"; e.g. "2" for the quick check only)
#   PATH_RTT_MS, PATH_FLOW_MBIT, PATH_LINE_MBIT  the long path of figure 6 (200, 16, 400)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

BENCH_DIR=${BENCH_DIR:-$ROOT/out/bench}
BUILD_JOBS=${BUILD_JOBS:-2}
BENCH_PORT=${BENCH_PORT:-8761}
RUNS_SHORT=${RUNS_SHORT:-5}
RUNS_LONG=${RUNS_LONG:-3}
BENCH_NOTE=${BENCH_NOTE:-}
BENCH_RESULTS=${BENCH_RESULTS:-$ROOT/bench/RESULTS.md}
BENCH_FIGURES=${BENCH_FIGURES:-1 2 3 4 5 6}
PATH_RTT_MS=${PATH_RTT_MS:-200}
PATH_FLOW_MBIT=${PATH_FLOW_MBIT:-16}
PATH_LINE_MBIT=${PATH_LINE_MBIT:-400}
CORES=$(nproc)
LAUNCHER_NAME=duskhollow-launcher
GAME_PROGRAM=play.sh   # every generated game has it at its top; data.dat goes beside it

START_SECONDS=$(date +%s)
START_LOAD=$(cut -d' ' -f1-3 /proc/loadavg)
mkdir -p "$BENCH_DIR"
BENCH_DIR=$(cd "$BENCH_DIR" && pwd)
LOGS=$BENCH_DIR/logs
mkdir -p "$LOGS"

say() { printf '\n== %s\n' "$*"; }
fail() {
  echo "bench: $*" >&2
  exit 1
}

# ---------------------------------------------------------------------------------------------
# Tools and build

install_tools() {
  scripts/install-deps.sh
  # Beyond the project's own needs: /usr/bin/time -v for peak memory, strace for the proof that
  # the quick check reads no file content, python3 for the game generator and the relays, aria2
  # for the parallel downloader the install over a long path is measured against.
  local extra=(time strace curl bzip2 python3 findutils coreutils aria2)
  local missing=() p
  for p in "${extra[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# Sets SOURCE_DESC (what was measured) and the three tool paths.
build_tools() {
  local source=$ROOT
  if [ "${BENCH_SOURCE:-}" = head ]; then
    source=$BENCH_DIR/source-head
    rm -rf "$source"
    mkdir -p "$source"
    git archive HEAD | tar -x -C "$source"
    BUILD_DIR=${BUILD_DIR:-$BENCH_DIR/build-head}
    SOURCE_DESC="commit $(git rev-parse --short HEAD) (built from the commit itself)"
  elif [ -n "$BUILD_DIR_GIVEN" ]; then
    SOURCE_DESC="prebuilt in $BUILD_DIR (the tree is at commit $(git rev-parse --short HEAD))"
  else
    BUILD_DIR=$ROOT/build-bench
    SOURCE_DESC="commit $(git rev-parse --short HEAD)"
    if [ -n "$(git status --porcelain -- src tools CMakeLists.txt 2>/dev/null)" ]; then
      SOURCE_DESC+=" plus uncommitted changes in src/ or tools/ (working tree)"
    fi
  fi
  # A given build is taken as it is, except that an export of the last commit is always built.
  if [ ! -x "$BUILD_DIR/src/app/$LAUNCHER_NAME" ] || [ -z "$BUILD_DIR_GIVEN" ] ||
    [ "${BENCH_SOURCE:-}" = head ]; then
    say "Building into $BUILD_DIR (-j$BUILD_JOBS)"
    cmake -S "$source" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUSK_WINDOW=OFF \
      >"$LOGS/cmake.log"
    cmake --build "$BUILD_DIR" -j"$BUILD_JOBS" --target "$LAUNCHER_NAME" publish brandsmith \
      >"$LOGS/build.log" || fail "build failed, see $LOGS/build.log"
  fi
  BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
  LAUNCHER=$BUILD_DIR/src/app/$LAUNCHER_NAME
  PUBLISH=$BUILD_DIR/tools/publisher/publish
  BRANDSMITH=$BUILD_DIR/tools/brandsmith/brandsmith
  local tool
  for tool in "$LAUNCHER" "$PUBLISH" "$BRANDSMITH"; do
    [ -x "$tool" ] || fail "$tool is missing"
  done
}

# ---------------------------------------------------------------------------------------------
# Games, sites, servers

# Generates games/NAME once; a half-written one (interrupted run) is thrown away.
generate_game() {
  local name=$1 dir=$BENCH_DIR/games/$1
  if [ -d "$dir" ]; then
    echo "game $name: reusing $dir"
    return
  fi
  rm -rf "$dir.partial"
  mkdir -p "$BENCH_DIR/games"
  local t0=$SECONDS
  python3 bench/make_game.py "$name" "$dir.partial"
  mv "$dir.partial" "$dir"
  echo "game $name: generated in $((SECONDS - t0)) s into $dir"
}

site_port() {
  case $1 in
    main) echo $((BENCH_PORT)) ;;
    many) echo $((BENCH_PORT + 1)) ;;
    huge) echo $((BENCH_PORT + 2)) ;;
    tiny) echo $((BENCH_PORT + 3)) ;;
    large) echo $((BENCH_PORT + 4)) ;;
    pak) echo $((BENCH_PORT + 5)) ;; # and the next port behind its relay
    distant) echo $((BENCH_PORT + 7)) ;; # a latency relay; nginx on the next port behind it
  esac
}

# Brands a launcher for the site NAME and publishes the game with it as the launcher's own
# entry. The publisher reuses the copies of files that did not change, so a second run is quick.
publish_site() {
  local name=$1 port
  port=$(site_port "$name")
  local branded=$BENCH_DIR/$name/launcher/$LAUNCHER_NAME
  mkdir -p "$(dirname "$branded")"
  "$BRANDSMITH" "$LAUNCHER" --out "$branded" --server "http://127.0.0.1:$port/" \
    --shortcut "Bench $name" --game "$GAME_PROGRAM" --no-shortcut >/dev/null
  local t0=$SECONDS
  "$PUBLISH" --quiet --self "$branded" "$BENCH_DIR/games/$name" "$BENCH_DIR/$name/site"
  echo "site $name: published in $((SECONDS - t0)) s into $BENCH_DIR/$name/site"
}

SERVER_PIDS=()
stop_servers() {
  local pid
  for pid in "${SERVER_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  SERVER_PIDS=()
}
trap stop_servers EXIT

start_server() {
  local name=$1 port
  port=$(site_port "$name")
  if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
    fail "port $port is taken already (set BENCH_PORT to another first port)"
  fi
  server/serve.sh "$BENCH_DIR/$name/site" "$port" >"$LOGS/server-$name.log" 2>&1 &
  SERVER_PIDS+=($!)
  wait_until_serving "$port" "the server for $name" "$LOGS/server-$name.log"
}

# wait_until_serving PORT WHAT LOG: fails unless PORT serves files.xml within 10 s.
wait_until_serving() {
  local _
  for _ in $(seq 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$1/files.xml" && return
    sleep 0.1
  done
  fail "$2 did not come up, see $3"
}

# Paths of the list's game entries ("/" separators), the launcher's own entry left out: it is the
# one entry a fresh install already has.
list_entries() {
  python3 - "$BENCH_DIR/$1/site/files.xml" "$LAUNCHER_NAME" <<'EOF'
import sys, xml.etree.ElementTree as ET
for node in ET.parse(sys.argv[1]).iter():
    path = node.get("path")
    if path is not None and path.replace("\\", "/") != sys.argv[2]:
        print(path.replace("\\", "/"))
EOF
}

# ---------------------------------------------------------------------------------------------
# Measuring

# now: seconds since the epoch, with nanoseconds.
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# median VALUES...: the middle value (the mean of the two middle ones for an even count).
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# run_launcher INSTALL TAG ARGS...: runs the installed launcher under /usr/bin/time -v. Sets
# RUN_SECONDS, RUN_RSS_KB (maximum resident set size) and RUN_STATUS; output in LOGS/TAG.*.
run_launcher() {
  local install=$1 tag=$2
  shift 2
  local t0 t1
  t0=$(now)
  set +e
  /usr/bin/time -v -o "$LOGS/$tag.time" "$install/$LAUNCHER_NAME" "$@" \
    >"$LOGS/$tag.out" 2>"$LOGS/$tag.err" </dev/null
  RUN_STATUS=$?
  set -e
  t1=$(now)
  RUN_SECONDS=$(elapsed "$t0" "$t1")
  RUN_RSS_KB=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$LOGS/$tag.time")
}

# A fresh install folder holding only the branded launcher.
empty_install() {
  local name=$1 install=$2
  rm -rf "$install"
  mkdir -p "$install"
  cp "$BENCH_DIR/$name/launcher/$LAUNCHER_NAME" "$install/"
}

# Reads every file under the given folders, so that the page cache holds them.
warm_cache() {
  find "$@" -type f -print0 | xargs -0 -n 64 cat >/dev/null
}

# Fails unless every file of the game is in INSTALL with the same content.
verify_install() {
  local name=$1 install=$2
  (cd "$BENCH_DIR/games/$name" && find . -type f -print0 | xargs -0 -P"$CORES" -n 64 md5sum) \
    >"$LOGS/$name-expected.md5"
  (cd "$install" && md5sum --quiet -c "$LOGS/$name-expected.md5") >"$LOGS/$name-verify.log" 2>&1 ||
    fail "$install does not match the game, see $LOGS/$name-verify.log"
}

bytes_of_game() { du -sb --apparent-size "$BENCH_DIR/games/$1" | cut -f1; }
mb_per_s() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", b / s / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
at_least() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v >= t) }'; }
below() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v < t) }'; }

# wanted N: whether figure N is to be measured.
wanted() { [[ " $BENCH_FIGURES " == *" $1 "* ]]; }

ROWS=()
# row FIGURE LAUNCHER BASELINE RATIO TARGET MET
row() { ROWS+=("| $1 | $2 | $3 | $4 | $5 | $6 |"); }
yes_no() { if "$@"; then echo yes; else echo no; fi; }

# 3. Fresh install of the main game, against a sequential curl | bzip2 loop and against the
# all-core bzip2 decode limit. Runs first: its last launcher run leaves the install that the full
# check then uses.
measure_fresh_install() {
  local install=$BENCH_DIR/main/install url
  url="http://127.0.0.1:$(site_port main)/"
  local bytes
  bytes=$(bytes_of_game main)
  list_entries main >"$BENCH_DIR/main/entries.txt"
  local copies=$BENCH_DIR/main/copies.txt
  # Decoder jobs, largest first so that the last one does not run alone on one core: a copy over
  # 1 MB is a job of its own, smaller ones go 32 to a job. (Generated names have no blanks.)
  (cd "$BENCH_DIR/main/site" && sed 's/$/.bz2/' "$BENCH_DIR/main/entries.txt" |
    xargs -d '\n' stat -c '%s %n' | sort -rn |
    awk '$1 > 1000000 { print $2; next } { line = line " " $2 }
         ++small % 32 == 0 { print line; line = "" } END { if (line != "") print line }') >"$copies"
  warm_cache "$BENCH_DIR/main/site"

  say "3. Fresh install of $(wc -l <"$BENCH_DIR/main/entries.txt") files, $bytes bytes, over loopback"
  local launcher_runs=() curl_runs=() decode_runs=() rss_runs=() i t0 t1
  for i in $(seq "$RUNS_LONG"); do
    empty_install main "$install"
    sync
    run_launcher "$install" "fresh-main-$i" --console "${TIMINGS[@]}"
    [ "$RUN_STATUS" -eq 0 ] || fail "fresh install failed ($RUN_STATUS), see $LOGS/fresh-main-$i.*"
    launcher_runs+=("$RUN_SECONDS")
    rss_runs+=("$RUN_RSS_KB")
    echo "  launcher run $i: $RUN_SECONDS s, peak RSS $RUN_RSS_KB KiB"

    # The baseline user: one plain request per file in list order, decoded by a pipe into the
    # file. The folders are created before the clock starts.
    local dest=$BENCH_DIR/main/curl-install
    rm -rf "$dest"
    (cd "$BENCH_DIR/games/main" && find . -type d -exec mkdir -p "$dest/{}" \;)
    sync
    t0=$(now)
    while IFS= read -r path; do
      curl -s "$url$path.bz2" | bzip2 -d >"$dest/$path"
    done <"$BENCH_DIR/main/entries.txt"
    t1=$(now)
    curl_runs+=("$(elapsed "$t0" "$t1")")
    echo "  curl | bzip2 loop run $i: $(elapsed "$t0" "$t1") s"

    # The machine's decode limit: every copy decoded on all cores at once, output to /dev/null.
    t0=$(now)
    (cd "$BENCH_DIR/main/site" && xargs -P"$CORES" -L 1 bzip2 -dc <"$copies" >/dev/null)
    t1=$(now)
    decode_runs+=("$(elapsed "$t0" "$t1")")
    echo "  bzip2 -d on $CORES cores run $i: $(elapsed "$t0" "$t1") s"
  done
  verify_install main "$install"
  verify_install main "$BENCH_DIR/main/curl-install"
  echo "  both installs match the game"

  local l c d
  l=$(median "${launcher_runs[@]}")
  c=$(median "${curl_runs[@]}")
  d=$(median "${decode_runs[@]}")
  FRESH_RSS_MAIN=$(median "${rss_runs[@]}")
  local r1 r2
  r1=$(ratio "$c" "$l")
  r2=$(ratio "$d" "$l")
  row "Fresh install, $((bytes / 1000000)) MB in $(wc -l <"$BENCH_DIR/main/entries.txt") files, vs sequential curl \| bzip2 -d loop" \
    "$l s ($(mb_per_s "$bytes" "$l") MB/s)" "$c s ($(mb_per_s "$bytes" "$c") MB/s)" "${r1}×" \
    "≥ 1.7×" "$(yes_no at_least "$r1" 1.7)"
  row "Fresh install vs all-core bzip2 -d decode limit (output to /dev/null)" \
    "$l s ($(mb_per_s "$bytes" "$l") MB/s)" "$d s ($(mb_per_s "$bytes" "$d") MB/s)" "$r2" \
    "≥ 0.8" "$(yes_no at_least "$r2" 0.8)"
}

# Without figure 3 the full check still needs an up-to-date install of the main game.
bring_main_install_up_to_date() {
  local install=$BENCH_DIR/main/install
  if ! cmp -s "$BENCH_DIR/main/launcher/$LAUNCHER_NAME" "$install/$LAUNCHER_NAME"; then
    empty_install main "$install"
  fi
  run_launcher "$install" main-setup --console
  [ "$RUN_STATUS" -eq 0 ] || fail "installing the main game failed, see $LOGS/main-setup.*"
  verify_install main "$install"
}

# 1. Full check of the up-to-date main install, against md5sum on all cores over the same tree.
measure_full_check() {
  local install=$BENCH_DIR/main/install bytes
  bytes=$(du -sb --apparent-size "$install" | cut -f1)
  say "1. Full check of $bytes bytes (files in the page cache for both: read once beforehand)"
  warm_cache "$install"
  local launcher_runs=() md5_runs=() rss_runs=() i t0 t1
  for i in $(seq "$RUNS_SHORT"); do
    run_launcher "$install" "full-main-$i" --console --full-check "${TIMINGS[@]}"
    [ "$RUN_STATUS" -eq 0 ] || fail "full check failed ($RUN_STATUS), see $LOGS/full-main-$i.*"
    launcher_runs+=("$RUN_SECONDS")
    rss_runs+=("$RUN_RSS_KB")
    # Without -n, xargs hands every name to a single md5sum and the other cores idle.
    t0=$(now)
    (cd "$install" && find . -type f -print0 | xargs -0 -P"$CORES" -n 32 md5sum >/dev/null)
    t1=$(now)
    md5_runs+=("$(elapsed "$t0" "$t1")")
    echo "  run $i: launcher $RUN_SECONDS s (peak RSS $RUN_RSS_KB KiB), md5sum $(elapsed "$t0" "$t1") s"
  done
  local l m r
  l=$(median "${launcher_runs[@]}")
  m=$(median "${md5_runs[@]}")
  FULL_RSS_MAIN=$(median "${rss_runs[@]}")
  r=$(ratio "$m" "$l")
  row "Full check, $((bytes / 1000000)) MB warm, vs find \| xargs -P$CORES md5sum" \
    "$l s ($(mb_per_s "$bytes" "$l") MB/s)" "$m s ($(mb_per_s "$bytes" "$m") MB/s)" "$r" \
    "≥ 0.95" "$(yes_no at_least "$r" 0.95)"
}

# 2. Quick check of an up-to-date install of 100,000 entries: time beyond the list, and proof
# that no game file is opened.
measure_quick_check() {
  local install=$BENCH_DIR/many/install
  say "2. Quick check of 100,000 entries"
  if [ ! -x "$install/$LAUNCHER_NAME" ] || ! cmp -s "$BENCH_DIR/many/launcher/$LAUNCHER_NAME" "$install/$LAUNCHER_NAME"; then
    empty_install many "$install"
  fi
  # Brings the install up to date (a fresh install the first time, a quick check later).
  run_launcher "$install" quick-setup --console
  [ "$RUN_STATUS" -eq 0 ] || fail "installing the 100,000 entries failed, see $LOGS/quick-setup.*"
  echo "  install brought up to date in $RUN_SECONDS s: $install"
  [ -f "$install/data.dat" ] || fail "no data.dat after the install: nothing to compare against"

  local timings=no
  [ ${#TIMINGS[@]} -eq 0 ] || timings=yes
  local beyond_runs=() total_runs=() list_runs=() parse_runs=() i
  for i in $(seq "$RUNS_SHORT"); do
    run_launcher "$install" "quick-$i" --console "${TIMINGS[@]}"
    [ "$RUN_STATUS" -eq 0 ] || fail "quick check failed ($RUN_STATUS), see $LOGS/quick-$i.*"
    total_runs+=("$RUN_SECONDS")
    if [ "$timings" = yes ]; then
      beyond_runs+=("$(sed -n 's/.*check \([0-9.]*\) s, fetch \([0-9.]*\) s.*/\1 \2/p' "$LOGS/quick-$i.err" |
        awk '{ printf "%.3f", $1 + $2 }')")
      list_runs+=("$(sed -n 's/.*timings: list \([0-9.]*\) s.*/\1/p' "$LOGS/quick-$i.err")")
      parse_runs+=("$(sed -n 's/.*, parse \([0-9.]*\) s.*/\1/p' "$LOGS/quick-$i.err")")
      echo "  run $i: $RUN_SECONDS s in all; $(grep timings: "$LOGS/quick-$i.err")"
    else
      beyond_runs+=("$RUN_SECONDS")
      echo "  run $i: $RUN_SECONDS s in all"
    fi
  done

  # Every open of a game file, whatever its flags, counts: stat-like calls are not traced.
  strace -f -o "$LOGS/quick-strace.txt" -e trace=openat,open,read \
    "$install/$LAUNCHER_NAME" --console >"$LOGS/quick-strace.out" 2>&1 </dev/null ||
    fail "the traced quick check failed, see $LOGS/quick-strace.out"
  local opened reads
  opened=$(grep -Ec 'open(at)?\(.*"([^"]*/)?entries/' "$LOGS/quick-strace.txt" || true)
  reads=$(grep -c ' read(' "$LOGS/quick-strace.txt" || true)
  echo "  traced run: $opened opens of game files ($reads read calls in all, on the list and other files)"

  local b t
  b=$(median "${beyond_runs[@]}")
  t=$(median "${total_runs[@]}")
  local what="check + fetch phases (--timings)"
  [ "$timings" = yes ] || what="whole run (--timings not accepted: upper bound)"
  local met=no
  if awk -v v="$b" 'BEGIN { exit !(v < 1) }' && [ "$opened" -eq 0 ]; then met=yes; fi
  row "Quick check, 100,000 entries: $what; game files opened" "$b s beyond the list ($t s in all); $opened files opened" \
    "1 s" "$(ratio "$b" 1)" "< 1 s, 0 files opened" "$met"
  local phases=""
  if [ "$timings" = yes ]; then
    phases=" (list $(median "${list_runs[@]}") s, parse $(median "${parse_runs[@]}") s, check and fetch $b s)"
  fi
  row "Quick check, 100,000 entries: the whole run, from start to exit" "$t s$phases" "0.4 s" \
    "$(ratio "$t" 0.4)" "< 0.4 s" "$(yes_no below "$t" 0.4)"
}

# 4. Peak memory: a game of one 2 GB file against one of 400 MB (both fetched by a request of
# their own) and against a tiny game, for a fresh install and a full check each.
measure_memory() {
  say "4. Peak memory (maximum resident set size, /usr/bin/time -v)"
  local name kind i
  declare -A peak
  for name in huge large tiny; do
    local install=$BENCH_DIR/$name/install
    for kind in fresh full; do
      local runs=()
      for i in $(seq "$RUNS_LONG"); do
        if [ "$kind" = fresh ]; then
          empty_install "$name" "$install"
          run_launcher "$install" "mem-$kind-$name-$i" --console
        else
          run_launcher "$install" "mem-$kind-$name-$i" --console --full-check
        fi
        [ "$RUN_STATUS" -eq 0 ] || fail "$kind run of $name failed, see $LOGS/mem-$kind-$name-$i.*"
        runs+=("$RUN_RSS_KB")
        echo "  $name $kind run $i: $RUN_SECONDS s, peak RSS $RUN_RSS_KB KiB"
      done
      peak[$kind-$name]=$(median "${runs[@]}")
    done
    verify_install "$name" "$install"
  done
  local kind_label r
  # memory_row KIND OTHER OTHER_TEXT TARGET: the 2 GB game against the game OTHER.
  memory_row() {
    r=$(ratio "${peak[$1-huge]}" "${peak[$1-$2]}")
    local met=""
    [ "$4" = "(for information)" ] || met=$(yes_no awk -v v="$r" 'BEGIN { exit !(v <= 1.10) }')
    row "Peak RSS, $kind_label: one 2 GB file vs $3" \
      "$(awk -v k="${peak[$1-huge]}" 'BEGIN { printf "%.1f MiB", k / 1024 }')" \
      "$(awk -v k="${peak[$1-$2]}" 'BEGIN { printf "%.1f MiB", k / 1024 }')" "$r" "$4" "$met"
  }
  kind_label="Fresh install"
  memory_row fresh large "one 400 MB file (both fetched by a request of their own)" \
    "≤ 1.10 (independent of file size)"
  memory_row fresh tiny "a 64 KiB game (fetched in a batch)" "(for information)"
  kind_label="Full check"
  memory_row full tiny "a 64 KiB game" "≤ 1.10 (independent of file size)"
  if wanted 1 && wanted 3; then
    row "Peak RSS on the $((MAIN_BYTES / 1000000)) MB game (figures 1 and 3)" \
      "$(awk -v a="$FULL_RSS_MAIN" -v b="$FRESH_RSS_MAIN" 'BEGIN { printf "full check %.1f MiB, fresh install %.1f MiB", a / 1024, b / 1024 }')" \
      "" "" "(for information)" ""
  fi
}

# run_sampled INSTALL TAG ARGS...: like run_launcher, but also samples the launcher's private
# (anonymous) memory every 20 ms, since a mapped file's pages count in the resident set while they
# are the page cache's. Sets RUN_SECONDS, RUN_STATUS, RUN_ANON_KB (the largest sample).
run_sampled() {
  local install=$1 tag=$2
  shift 2
  local t0 t1 pid anon
  RUN_ANON_KB=0
  t0=$(now)
  "$install/$LAUNCHER_NAME" "$@" >"$LOGS/$tag.out" 2>"$LOGS/$tag.err" </dev/null &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    anon=$(awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$anon" ] && [ "$anon" -gt "$RUN_ANON_KB" ]; then RUN_ANON_KB=$anon; fi
    sleep 0.02
  done
  set +e
  wait "$pid"
  RUN_STATUS=$?
  set -e
  t1=$(now)
  RUN_SECONDS=$(elapsed "$t0" "$t1")
}

# The pak sites: "old" holds the first version, "site" the second with a patch from the first,
# "plain" the same second version without patches. Published once; later runs reuse them.
publish_pak_sites() {
  local dir=$BENCH_DIR/pak
  [ -f "$dir/sites.done" ] && { echo "pak sites: reusing $dir"; return; }
  rm -rf "$dir/site" "$dir/old" "$dir/plain" "$dir/history"
  local port branded=$dir/launcher/$LAUNCHER_NAME t0=$SECONDS
  port=$(site_port pak)
  mkdir -p "$(dirname "$branded")"
  "$BRANDSMITH" "$LAUNCHER" --out "$branded" --server "http://127.0.0.1:$port/" \
    --shortcut "Bench pak" --game "$GAME_PROGRAM" --no-shortcut >/dev/null
  "$PUBLISH" --quiet --self "$branded" --patches 1 --history "$dir/history" \
    "$BENCH_DIR/games/pak" "$dir/site"
  # The publisher replaces copies by renaming, so the hard links keep the first version.
  cp -al "$dir/site" "$dir/old"
  "$PUBLISH" --self "$branded" "$BENCH_DIR/games/pak-next" "$dir/site" | tee "$LOGS/pak-publish.log"
  cp -al "$dir/site" "$dir/plain"
  rm -rf "$dir/plain/patches.xml" "$dir/plain/.patches"
  touch "$dir/sites.done"
  echo "pak sites: published in $((SECONDS - t0)) s into $dir"
}

# serve_pak SITE: serves pak/SITE in place of the one served before, behind a relay on the pak
# port that counts the bytes sent to the launcher (into pak/downloaded).
PAK_SERVER=""
PAK_RELAY=""
serve_pak() {
  local pid
  for pid in $PAK_SERVER $PAK_RELAY; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  local port=$(($(site_port pak) + 1))
  server/serve.sh "$BENCH_DIR/pak/$1" "$port" >"$LOGS/server-pak-$1.log" 2>&1 &
  PAK_SERVER=$!
  python3 bench/count_relay.py "$(site_port pak)" "$port" "$BENCH_DIR/pak/downloaded" &
  PAK_RELAY=$!
  SERVER_PIDS+=("$PAK_SERVER" "$PAK_RELAY")
  wait_until_serving "$(site_port pak)" "the server for pak/$1" "$LOGS/server-pak-$1.log"
}

# downloaded_since BEFORE: bytes the relay sent since it counted BEFORE.
downloaded_since() {
  sleep 0.3  # the relay counts a connection once both of its ends have closed
  echo $(($(cat "$BENCH_DIR/pak/downloaded") - $1))
}

# 5. Update of a 400 MB archive with 1% changed: with the publisher's patch against the whole copy.
measure_patched_update() {
  local dir=$BENCH_DIR/pak changed
  changed=$(cat "$BENCH_DIR/games/pak-next.changed")
  say "5. Update of a 400 MB archive with $changed bytes changed: patch vs whole copy"
  # The player's install of the first version, copied afresh before every update.
  local first=$dir/install-first
  if [ ! -f "$first/data/world.pak" ] || ! cmp -s "$dir/launcher/$LAUNCHER_NAME" "$first/$LAUNCHER_NAME"; then
    serve_pak old
    empty_install pak "$first"
    run_launcher "$first" pak-first --console
    [ "$RUN_STATUS" -eq 0 ] || fail "installing the first pak failed, see $LOGS/pak-first.*"
  fi
  local mode i
  declare -A seconds bytes anon
  for mode in site plain; do
    serve_pak "$mode"
    local t_runs=() b_runs=() a_runs=()
    for i in $(seq "$RUNS_LONG"); do
      rm -rf "$dir/install"
      cp -a "$first" "$dir/install"
      sync
      local before
      before=$(cat "$dir/downloaded")
      run_sampled "$dir/install" "pak-$mode-$i" --console "${TIMINGS[@]}"
      [ "$RUN_STATUS" -eq 0 ] || fail "the $mode update failed ($RUN_STATUS), see $LOGS/pak-$mode-$i.*"
      cmp -s "$BENCH_DIR/games/pak-next/data/world.pak" "$dir/install/data/world.pak" ||
        fail "the $mode update did not produce the second version"
      t_runs+=("$RUN_SECONDS")
      b_runs+=("$(downloaded_since "$before")")
      a_runs+=("$RUN_ANON_KB")
      echo "  $mode run $i: $RUN_SECONDS s, ${b_runs[-1]} bytes downloaded, peak private memory $RUN_ANON_KB KiB"
    done
    seconds[$mode]=$(median "${t_runs[@]}")
    bytes[$mode]=$(median "${b_runs[@]}" | awk '{ printf "%.0f", $1 }')
    anon[$mode]=$(median "${a_runs[@]}")
  done
  local mib='BEGIN { printf "%.1f MiB", k / 1024 }' r
  r=$(ratio "${bytes[site]}" "$changed")
  row "Update, 400 MB archive, $changed bytes changed: bytes downloaded with the patch vs bytes changed" \
    "${bytes[site]} bytes" "$changed bytes" "$r" "≤ 2" "$(yes_no awk -v v="$r" 'BEGIN { exit !(v <= 2) }')"
  r=$(ratio "${seconds[site]}" "${seconds[plain]}")
  row "Update, 400 MB archive: time with the patch vs the whole copy (${bytes[plain]} bytes)" \
    "${seconds[site]} s" "${seconds[plain]} s" "$r" "≤ 0.10" "$(yes_no awk -v v="$r" 'BEGIN { exit !(v <= 0.10) }')"
  # The whole copy's peak does not grow with the file (figure 4), so neither may the patch's.
  r=$(ratio "${anon[site]}" "${anon[plain]}")
  row "Update, 400 MB archive: peak private memory with the patch (old file mapped) vs the whole copy" \
    "$(awk -v k="${anon[site]}" "$mib")" "$(awk -v k="${anon[plain]}" "$mib")" "$r" \
    "≤ 1.10 (independent of file size)" "$(yes_no awk -v v="$r" 'BEGIN { exit !(v <= 1.10) }')"
}

# serve_distant: the distant site under nginx with PHP-FPM (many connections at once, as a
# deployment serves them), behind a latency relay on the distant port that models a long path.
serve_distant() {
  local port relay_port
  relay_port=$(site_port distant)
  port=$((relay_port + 1))
  if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
    fail "port $port is taken already (set BENCH_PORT to another first port)"
  fi
  server/serve-nginx.sh "$BENCH_DIR/distant/site" "$port" >"$LOGS/server-distant.log" 2>&1 &
  SERVER_PIDS+=($!)
  wait_until_serving "$port" "nginx for distant" "$LOGS/server-distant.log"
  python3 bench/latency_relay.py "$relay_port" "$port" --rtt-ms "$PATH_RTT_MS" \
    --flow-mbit "$PATH_FLOW_MBIT" --line-mbit "$PATH_LINE_MBIT" >"$LOGS/relay-distant.log" 2>&1 &
  SERVER_PIDS+=($!)
  wait_until_serving "$relay_port" "the latency relay" "$LOGS/relay-distant.log"
}

# 6. Fresh install of the distant game over a long path, against aria2c -j16 -x8 (16 files at
# once, up to 8 connections a file) followed by decoding every copy on all cores.
measure_distant_install() {
  local install=$BENCH_DIR/distant/install url bytes count
  url="http://127.0.0.1:$(site_port distant)/"
  bytes=$(bytes_of_game distant)
  list_entries distant >"$BENCH_DIR/distant/entries.txt"
  count=$(wc -l <"$BENCH_DIR/distant/entries.txt")
  # aria2c's input: each copy's address and where it goes (generated names need no escaping).
  local inputs=$BENCH_DIR/distant/aria2-input.txt
  awk -v url="$url" '{ print url $0 ".bz2"; print "  out=" $0 ".bz2" }' \
    "$BENCH_DIR/distant/entries.txt" >"$inputs"
  warm_cache "$BENCH_DIR/distant/site"

  say "6. Fresh install of $count files, $bytes bytes, over a path of $PATH_RTT_MS ms," \
    "$PATH_FLOW_MBIT Mbit/s a connection, $PATH_LINE_MBIT Mbit/s in all"
  local launcher_runs=() aria_runs=() i t0 t1
  local dest=$BENCH_DIR/distant/aria2-install
  for i in $(seq "$RUNS_LONG"); do
    empty_install distant "$install"
    sync
    run_launcher "$install" "distant-$i" --console "${TIMINGS[@]}"
    [ "$RUN_STATUS" -eq 0 ] || fail "install over the long path failed ($RUN_STATUS), see $LOGS/distant-$i.*"
    launcher_runs+=("$RUN_SECONDS")
    echo "  launcher run $i: $RUN_SECONDS s"

    rm -rf "$dest"
    mkdir -p "$dest"
    sync
    t0=$(now)
    aria2c -j16 -x8 -q --allow-overwrite=true --auto-file-renaming=false -d "$dest" \
      -i "$inputs" >"$LOGS/aria2-$i.log" 2>&1 || fail "aria2c failed, see $LOGS/aria2-$i.log"
    (cd "$dest" && find . -name '*.bz2' -print0 | xargs -0 -P"$CORES" -n 32 bzip2 -d)
    t1=$(now)
    aria_runs+=("$(elapsed "$t0" "$t1")")
    echo "  aria2c -j16 -x8 then bzip2 -d on $CORES cores run $i: $(elapsed "$t0" "$t1") s"
  done
  verify_install distant "$install"
  verify_install distant "$dest"
  echo "  both installs match the game"

  local l a r
  l=$(median "${launcher_runs[@]}")
  a=$(median "${aria_runs[@]}")
  r=$(ratio "$a" "$l")
  row "Fresh install, $((bytes / 1000000)) MB in $count files, over a $PATH_RTT_MS ms path ($PATH_FLOW_MBIT Mbit/s a connection, $PATH_LINE_MBIT Mbit/s line), vs aria2c -j16 -x8 then bzip2 -d on $CORES cores" \
    "$l s ($(mb_per_s "$bytes" "$l") MB/s)" "$a s ($(mb_per_s "$bytes" "$a") MB/s)" "$r" \
    "≥ 0.91 (within 10%)" "$(yes_no at_least "$r" 0.91)"
}

# ---------------------------------------------------------------------------------------------

write_results() {
  local took=$1 commit_line=$2
  local table
  table=$(
    echo "| Figure | Launcher | Baseline | Ratio | Target | Met |"
    echo "|---|---|---|---|---|---|"
    printf '%s\n' "${ROWS[@]}"
  )
  local text
  text=$(
    echo "# Benchmark results"
    echo
    echo "Latest run of \`scripts/bench.sh\` (figures are medians: $RUNS_SHORT runs for the full and quick"
    echo "checks, $RUNS_LONG for installs and memory; ratios are against baselines measured in the same run)."
    echo
    echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "- Machine: $CORES cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) memory, $(. /etc/os-release && echo "$PRETTY_NAME")"
    echo "- Launcher: $commit_line"
    echo "- Load average at start: $START_LOAD; at end: $(cut -d' ' -f1-3 /proc/loadavg)"
    if [ -n "$BENCH_NOTE" ]; then echo "- Note: $BENCH_NOTE"; fi
    echo "- Whole run, generation and publishing included: $took"
    echo
    echo "$table"
    echo
    echo "Ratios: full check = md5sum time ÷ launcher time (throughput relative to md5sum); fresh"
    echo "install = baseline time ÷ launcher time; quick check = time beyond the list ÷ 1 s, and the"
    echo "whole run ÷ 0.4 s;"
    echo "memory = 2 GB game ÷ the other game; update = with the patch ÷ with the whole copy (bytes:"
    echo "downloaded ÷ changed); install over a long path = aria2c and decoding time ÷ launcher"
    echo "time. The files of the full check are in the page cache for both"
    echo "sides; the decode limit writes its output to /dev/null; the curl loop's folders are made"
    echo "before its clock starts."
  )
  echo
  echo "$text"
  if [ "$BENCH_RESULTS" != "-" ]; then
    echo "$text" >"$BENCH_RESULTS"
    echo
    echo "Written to $BENCH_RESULTS"
  fi
}

main() {
  say "Tools"
  BUILD_DIR_GIVEN=${BUILD_DIR:-}
  install_tools
  build_tools
  echo "launcher: $LAUNCHER ($SOURCE_DESC)"
  # --timings splits a run into its phases; a launcher that rejects it is measured as a whole.
  TIMINGS=(--timings)
  if ! "$LAUNCHER" --help --timings >/dev/null 2>&1; then
    TIMINGS=()
    echo "this launcher rejects --timings: the quick check is reported as a whole run"
  fi

  say "Games and sites (reused when already there)"
  # Only the games the wanted figures use.
  local name games=()
  if wanted 1 || wanted 3; then games+=(main); fi
  if wanted 2; then games+=(many); fi
  if wanted 4; then games+=(huge tiny large); fi
  for name in "${games[@]}"; do
    generate_game "$name"
    publish_site "$name"
  done
  if wanted 6; then
    generate_game distant
    publish_site distant
  fi
  MAIN_BYTES=0
  if wanted 1 || wanted 3; then MAIN_BYTES=$(bytes_of_game main); fi
  for name in "${games[@]}"; do start_server "$name"; done
  echo "servers: 127.0.0.1 ports from $BENCH_PORT (${games[*]})"

  # The fresh install runs first: its last run leaves the install the full check needs.
  local fresh_rows=() full_rows=() quick_rows=() memory_rows=()
  FRESH_RSS_MAIN=0
  FULL_RSS_MAIN=0
  if wanted 3; then
    measure_fresh_install
    fresh_rows=("${ROWS[@]}")
  elif wanted 1; then
    bring_main_install_up_to_date
  fi
  if wanted 1; then
    ROWS=()
    measure_full_check
    full_rows=("${ROWS[@]}")
  fi
  if wanted 2; then
    ROWS=()
    measure_quick_check
    quick_rows=("${ROWS[@]}")
  fi
  if wanted 4; then
    ROWS=()
    measure_memory
    memory_rows=("${ROWS[@]}")
  fi
  local patch_rows=()
  if wanted 5; then
    ROWS=()
    generate_game pak
    generate_game pak-next
    publish_pak_sites
    measure_patched_update
    patch_rows=("${ROWS[@]}")
  fi
  local distant_rows=()
  if wanted 6; then
    ROWS=()
    serve_distant
    measure_distant_install
    distant_rows=("${ROWS[@]}")
  fi
  ROWS=("${full_rows[@]}" "${quick_rows[@]}" "${fresh_rows[@]}" "${distant_rows[@]}"
    "${memory_rows[@]}" "${patch_rows[@]}")
  stop_servers

  local took=$(($(date +%s) - START_SECONDS))
  took="$((took / 60)) min $((took % 60)) s"
  write_results "$took" "$SOURCE_DESC"
  say "Where everything is"
  echo "games:     $BENCH_DIR/games/{main,many,huge,large,tiny,pak,pak-next,distant}"
  echo "sites:     $BENCH_DIR/{main,many,huge,large,tiny}/site, $BENCH_DIR/pak/{old,site,plain}"
  echo "installs:  $BENCH_DIR/{main,many,huge,large,tiny}/install (curl loop: $BENCH_DIR/main/curl-install)"
  echo "logs:      $LOGS"
  echo "took:      $took"
}

main "$@"
exit
