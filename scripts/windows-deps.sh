#!/usr/bin/env bash
# windows-deps.sh: installs Debian's mingw-w64 (x86_64, posix threads) and Wine, then cross-builds
# the Windows build's libraries from Debian's own source packages into one static install prefix:
# OpenSSL (libcrypto, libssl), libcurl (on that OpenSSL, HTTP/HTTPS, zlib), libbz2, pugixml,
# libpng (on Debian's mingw zlib) and GoogleTest (built as C++20, like the tests that link it).
#
# The prefix lives outside the repo, named by a hash of the package versions and SCRIPT_VERSION, so
# a second run finds it and builds nothing. The last line printed is the prefix; give it to
# cmake/toolchains/mingw-w64-x86_64.cmake as DUSK_WINDOWS_DEPS_PREFIX.
#
# Cost of a first run on a 2-core machine: about 40 s of apt-get for the compilers and Wine, 35 s
# for the sources, then 15 minutes of processor time building (OpenSSL is two thirds of it): about
# 8 minutes when the machine is otherwise idle, 19 to 28 measured beside another build. A later
# run takes 2 to 4 s (apt reading its package lists).
#
#   windows-deps.sh                  install what is missing, build unless built, print the prefix
#   windows-deps.sh --print-prefix   print the prefix if it is built, else fail (installs nothing)
#
#   DUSK_WINDOWS_DEPS  cache folder (default: ~/.cache/duskhollow/windows-deps)
#
# Each build's output goes to a log in <prefix>/logs; a failing step shows the end of its log.
set -euo pipefail

# Raise when a change here changes what is built: the prefix's name changes with it.
SCRIPT_VERSION=2
CODENAME=bookworm
TRIPLE=x86_64-w64-mingw32
SOURCE_PACKAGES=(openssl curl bzip2 pugixml libpng1.6 googletest)
# A binary package of each source package, and the cross compiler: their versions name the prefix.
VERSIONED_PACKAGES=(libssl-dev libcurl4-openssl-dev libbz2-dev libpugixml-dev libpng-dev googletest
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev)
HOST_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev wine64 cmake make perl pkg-config dpkg-dev util-linux)
DEB_SRC_ENTRY=/etc/apt/sources.list.d/duskhollow-windows-deps-src.sources

root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
cache=${DUSK_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/duskhollow/windows-deps}
jobs=$(nproc)

say() { echo "windows-deps.sh: $*" >&2; }
die() {
  say "$*"
  exit 1
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_host_packages() {
  local missing=() p
  for p in "${HOST_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  say "installing ${missing[*]}"
  as_root apt-get update -q >/dev/null
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# For each package, the version the suite itself (not its -updates or -security) offers, without a
# binNMU suffix. One apt-cache call: each loads apt's whole package cache.
versions_text() {
  local listed p v
  listed=$(apt-cache madison "${VERSIONED_PACKAGES[@]}")
  echo "script $SCRIPT_VERSION"
  for p in "${VERSIONED_PACKAGES[@]}"; do
    v=$(awk -F' [|] ' -v package="$p" -v suite=" $CODENAME/main " \
      '{ gsub(/ /, "", $1) } $1 == package && index($3, suite) { print $2; exit }' <<<"$listed" |
      tr -d ' ' | sed 's/+b[0-9]*$//')
    [ -n "$v" ] || die "apt knows no $CODENAME version of $p (run apt-get update?)"
    echo "$p $v"
  done
}

prefix_for() {
  echo "$cache/$(printf '%s\n' "$1" | sha256sum | cut -c1-16)"
}

# A deb-src entry for the machine's own Debian archive: the one its $CODENAME packages come from.
write_deb_src_entry() {
  local uri
  # shellcheck disable=SC2016 # apt-get expands the $(FIELD)s
  uri=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(TARGET_OF)' |
    awk -v suite="$CODENAME" '$2 == suite && $3 == "deb" { print $1; exit }')
  [ -n "$uri" ] || die "no apt source for $CODENAME to take the source packages from"
  trap remove_deb_src_entry EXIT
  trap 'exit 130' INT TERM
  as_root tee "$DEB_SRC_ENTRY" >/dev/null <<EOF
Types: deb-src
URIs: $uri
Suites: $CODENAME
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  as_root apt-get update -q >/dev/null
}

remove_deb_src_entry() {
  as_root rm -f "$DEB_SRC_ENTRY"
}

# Runs a build step quietly; on failure shows the end of its log and stops.
step() {
  local name=$1
  shift
  local log="$logs/$name.log"
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "$name failed; the whole log is $log"
  fi
}

source_dir() {
  find "$work" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1
}

fetch_sources() {
  local p
  write_deb_src_entry
  for p in "${SOURCE_PACKAGES[@]}"; do
    say "fetching the source of $p/$CODENAME"
    (cd "$work" && step "source-$p" apt-get source -q "$p/$CODENAME")
  done
  remove_deb_src_entry
  trap - EXIT INT TERM
}

# Source file names some libraries print (__FILE__) name the source folder, not this machine's.
release_flags() {
  echo "-O2 -DNDEBUG -ffile-prefix-map=$work/="
}

cmake_build() {
  local name=$1 src=$2
  shift 2
  step "$name" cmake -S "$src" -B "$work/build-$name" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DDUSK_WINDOWS_DEPS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$(release_flags)" -DCMAKE_CXX_FLAGS_RELEASE="$(release_flags)" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  step "$name" cmake --build "$work/build-$name" -j"$jobs"
  step "$name" cmake --install "$work/build-$name"
}

# Where the built libcrypto looks for its configuration file, engines and modules: OpenSSL's own
# defaults for Windows, where only an administrator can write (not this machine's prefix).
openssl_paths=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
  "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3"
  "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules")

build_openssl() {
  local src
  src=$(source_dir openssl)
  say "building OpenSSL"
  (
    cd "$src"
    step openssl ./Configure mingw64 --cross-compile-prefix="$TRIPLE-" --prefix="$prefix" \
      --libdir=lib no-shared no-tests -O2
    step openssl make -j"$jobs" "${openssl_paths[@]}" build_libs
    step openssl make "${openssl_paths[@]}" install_dev
  )
}

# bzip2 has only a Makefile for the host: its library is seven files, compiled here directly.
build_bzip2() {
  local src obj f version
  src=$(source_dir bzip2)
  obj="$work/build-bzip2"
  say "building libbz2"
  mkdir -p "$obj" "$prefix/include" "$prefix/lib/pkgconfig"
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    # shellcheck disable=SC2046 # the flags are separate words
    step bzip2 "$TRIPLE-gcc-posix" $(release_flags) -DBZ_EXPORT -c "$src/$f.c" -o "$obj/$f.o"
  done
  step bzip2 "$TRIPLE-ar" rcs "$prefix/lib/libbz2.a" "$obj"/*.o
  install -m 644 "$src/bzlib.h" "$prefix/include/"
  version=$(basename "$src" | sed 's/^bzip2-//')
  cat >"$prefix/lib/pkgconfig/bzip2.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: bzip2
Description: bzip2 compression library (static)
Version: $version
Libs: -L\${libdir} -lbz2
Cflags: -I\${includedir} -DBZ_EXPORT
EOF
}

build_pugixml() {
  say "building pugixml"
  cmake_build pugixml "$(source_dir pugixml)" -DPUGIXML_BUILD_TESTS=OFF
}

build_libpng() {
  say "building libpng"
  cmake_build libpng "$(source_dir libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON
}

build_googletest() {
  say "building GoogleTest"
  cmake_build googletest "$(source_dir googletest)" -DCMAKE_CXX_STANDARD=20 \
    -DCMAKE_CXX_STANDARD_REQUIRED=ON -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# The answers of libcurl's configure checks for x86_64-w64-mingw32, measured with this compiler
# (each check compiles a program: about 270 s in all on a busy 2-core machine). The check that
# decides whether libcurl can read Windows' certificate store (USE_WINCRYPT) still runs.
write_curl_check_results() {
  cat <<'EOF'
foreach(check HAVE_ATOMIC HAVE_BASENAME HAVE_BOOL_T HAVE_CLOCK_GETTIME_MONOTONIC
    HAVE_FILE_OFFSET_BITS HAVE_FREEADDRINFO HAVE_FTRUNCATE HAVE_GETADDRINFO HAVE_GETPEERNAME
    HAVE_GETSOCKNAME HAVE_INET_NTOP HAVE_INET_PTON HAVE_IOCTLSOCKET HAVE_IOCTLSOCKET_FIONBIO
    HAVE_LIBGEN_H HAVE_LIBWINMM HAVE_LIBWS2_32 HAVE_LOCALE_H HAVE_RECV HAVE_SEND HAVE_SETLOCALE
    HAVE_SETMODE HAVE_SNPRINTF HAVE_STDATOMIC_H HAVE_STDBOOL_H HAVE_STDDEF_H HAVE_STRCASECMP
    HAVE_STRTOK_R HAVE_STRTOLL HAVE_STRUCT_TIMEVAL HAVE_UNISTD_H HAVE_VARIADIC_MACROS_C99
    HAVE_VARIADIC_MACROS_GCC HAVE_WINCRYPT_H HAVE_WINDOWS_H HAVE_WINSOCK2_H HAVE_WS2TCPIP_H
    HAVE__STRTOI64)
  set(${check} 1 CACHE INTERNAL "")
endforeach()
foreach(check HAVE_ALARM HAVE_ARPA_TFTP_H HAVE_BORINGSSL HAVE_BUILTIN_AVAILABLE HAVE_FCHMOD
    HAVE_FCNTL_O_NONBLOCK HAVE_FSETXATTR HAVE_GETPPID HAVE_GETPWUID_R HAVE_GETRLIMIT
    HAVE_GLIBC_STRERROR_R HAVE_IDN2_H HAVE_IFADDRS_H HAVE_IF_NAMETOINDEX HAVE_IOCTLSOCKET_CAMEL
    HAVE_IOCTLSOCKET_CAMEL_FIONBIO HAVE_IOCTL_FIONBIO HAVE_IOCTL_SIOCGIFADDR HAVE_LINUX_TCP_H
    HAVE_MACH_ABSOLUTE_TIME HAVE_MINGW_ORIGINAL HAVE_MSG_NOSIGNAL HAVE_NETINET_TCP_H HAVE_PIPE
    HAVE_POLL_H HAVE_POSIX_STRERROR_R HAVE_SENDMSG HAVE_SETRLIMIT HAVE_SETSOCKOPT_SO_NONBLOCK
    HAVE_SIGINTERRUPT HAVE_SOCKETPAIR HAVE_SSL_H HAVE_STRERROR_R HAVE_STROPTS_H HAVE_SYS_FILIO_H
    HAVE_SYS_IOCTL_H HAVE_SYS_RESOURCE_H HAVE_SYS_UN_H HAVE_SYS_UTSNAME_H HAVE_SYS_XATTR_H
    HAVE_UTIMES)
  set(${check} "" CACHE INTERNAL "")
endforeach()
foreach(type_size INT:4 LONG:4 LONG_LONG:8 __INT64:8 SIZE_T:8 SSIZE_T:8 OFF_T:8 CURL_OFF_T:8
    TIME_T:8 STRUCT_SOCKADDR_STORAGE:128 ADDRESS_FAMILY: SA_FAMILY_T:)
  string(REGEX MATCH "^([^:]*):(.*)$" type_size "${type_size}")
  set(SIZEOF_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" CACHE INTERNAL "")
  if(CMAKE_MATCH_2)
    set(HAVE_SIZEOF_${CMAKE_MATCH_1} TRUE CACHE INTERNAL "")
  else()
    set(HAVE_SIZEOF_${CMAKE_MATCH_1} FALSE CACHE INTERNAL "")
  endif()
endforeach()
EOF
}

build_curl() {
  local checks="$work/curl-checks.cmake"
  say "building libcurl"
  write_curl_check_results >"$checks"
  cmake_build curl "$(source_dir curl)" -C "$checks" -DPICKY_COMPILER=OFF \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF \
    -DCURL_WINDOWS_SSPI=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
    -DUSE_WIN32_IDN=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DENABLE_MANUAL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DOPENSSL_ROOT_DIR="$prefix"
  # Without it CURLSSLOPT_NATIVE_CA would do nothing and HTTPS would trust no server.
  grep -q '^#define USE_WIN32_CRYPTO 1' "$work/build-curl/lib/curl_config.h" ||
    die "libcurl was built without access to Windows' certificate store (USE_WIN32_CRYPTO)"
}

build_all() {
  local versions=$1
  rm -rf "$prefix" "$work"
  mkdir -p "$prefix" "$work"
  logs="$prefix/logs"
  mkdir -p "$logs"
  local started=$SECONDS
  fetch_sources
  build_openssl
  build_bzip2
  build_pugixml
  build_libpng
  build_googletest
  build_curl
  printf '%s\n' "$versions" >"$prefix/versions.txt"
  rm -rf "$work"
  touch "$prefix/.complete"
  say "built in $((SECONDS - started)) s"
}

main() {
  local versions
  if [ "${1:-}" = "--print-prefix" ]; then
    versions=$(versions_text)
    prefix=$(prefix_for "$versions")
    [ -f "$prefix/.complete" ] || die "not built yet: run scripts/windows-deps.sh"
    echo "$prefix"
    return
  fi
  [ $# -eq 0 ] || die "usage: windows-deps.sh [--print-prefix]"
  install_host_packages
  versions=$(versions_text)
  prefix=$(prefix_for "$versions")
  work="$prefix.work"
  if [ -f "$prefix/.complete" ]; then
    say "already built"
  else
    build_all "$versions"
  fi
  echo "$prefix"
}

main "$@"
