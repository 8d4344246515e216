#!/usr/bin/env bash
# windows-deps.sh: installs Debian's mingw-w64 (x86_64, posix threads), Wine and osslsigncode, then
# cross-builds the Windows build's libraries from Debian's own source packages into one static
# install prefix: OpenSSL (libcrypto, libssl), libcurl (on that OpenSSL, HTTP/HTTPS, zlib), libbz2,
# pugixml, libpng (on Debian's mingw zlib), libzstd and GoogleTest (built as C++20, like the tests
# that link it).
#
# Everything lives outside the repo. Each package is built once into a folder of its own, named by
# a hash of its version, the compilers' versions, SCRIPT_VERSION and the names of the packages it
# is built on; the prefix is then put together from those folders and named by a hash of all of
# them. So a second run builds nothing, and a new or updated package costs only its own build (and
# that of the packages built on it). The last line printed is the prefix; give it to
# cmake/toolchains/mingw-w64-x86_64.cmake as DUSK_WINDOWS_DEPS_PREFIX.
#
# Cost of a first run on a 2-core machine: about 40 s of apt-get for the compilers and Wine, 35 s
# for the sources, then 15 minutes of processor time building (OpenSSL is two thirds of it): about
# 8 minutes when the machine is otherwise idle, 19 to 47 measured beside other builds. A later run
# takes 2 to 4 s (apt reading its package lists). Adding a small package such as libzstd costs
# only its own source and build and putting the prefix together: 85 s of processor time, 3 minutes
# measured beside other builds.
#
#   windows-deps.sh                  install what is missing, build unless built, print the prefix
#   windows-deps.sh --print-prefix   print the prefix if it is built, else fail (installs nothing)
#
#   DUSK_WINDOWS_DEPS  cache folder (default: ~/.cache/duskhollow/windows-deps)
#
# Each build's output goes to a log in the package's folder (logs/); a failing step shows the end of
# its log. Runs wait for each other (a lock in the cache folder).
set -euo pipefail

# Raise when a change here changes what is built: the prefix's name changes with it.
SCRIPT_VERSION=3
CODENAME=bookworm
TRIPLE=x86_64-w64-mingw32
# Debian's source packages, in build order (a package after those it is built on).
SOURCE_PACKAGES=(openssl bzip2 pugixml libpng1.6 googletest curl libzstd)
# A binary package of each source package: its version is the source's.
declare -A BINARY_PACKAGE=([openssl]=libssl-dev [bzip2]=libbz2-dev [pugixml]=libpugixml-dev
  [libpng1.6]=libpng-dev [googletest]=googletest [curl]=libcurl4-openssl-dev
  [libzstd]=libzstd-dev)
# The source packages each one is built on (besides the compilers and Debian's mingw zlib).
declare -A BUILT_ON=([curl]=openssl)
declare -A BUILDER=([openssl]=build_openssl [bzip2]=build_bzip2 [pugixml]=build_pugixml
  [libpng1.6]=build_libpng [googletest]=build_googletest [curl]=build_curl [libzstd]=build_zstd)
# The cross compiler and what it builds with: their versions name every package's folder.
TOOLCHAIN_PACKAGES=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  libz-mingw-w64-dev)
# osslsigncode: the Windows stage signs launchers as operators do (tests/windows/check.sh).
HOST_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev wine64 cmake make perl pkg-config dpkg-dev util-linux
  osslsigncode)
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

declare -A VERSION PACKAGE_KEY

# The version the suite itself (not its -updates or -security) offers of each package, without a
# binNMU suffix, into VERSION. One apt-cache call: each loads apt's whole package cache.
read_versions() {
  local listed p v
  listed=$(apt-cache madison "${BINARY_PACKAGE[@]}" "${TOOLCHAIN_PACKAGES[@]}")
  for p in "${BINARY_PACKAGE[@]}" "${TOOLCHAIN_PACKAGES[@]}"; do
    v=$(awk -F' [|] ' -v package="$p" -v suite=" $CODENAME/main " \
      '{ gsub(/ /, "", $1) } $1 == package && index($3, suite) { print $2; exit }' <<<"$listed" |
      tr -d ' ' | sed 's/+b[0-9]*$//')
    [ -n "$v" ] || die "apt knows no $CODENAME version of $p (run apt-get update?)"
    VERSION[$p]=$v
  done
}

hash_of() {
  printf '%s\n' "$1" | sha256sum | cut -c1-16
}

# What names a package's folder: its version, the compilers', the script's and the names of the
# folders of the packages it is built on.
package_text() {
  local name=$1 p
  echo "script $SCRIPT_VERSION"
  echo "$name ${VERSION[${BINARY_PACKAGE[$name]}]}"
  for p in "${TOOLCHAIN_PACKAGES[@]}"; do echo "$p ${VERSION[$p]}"; done
  for p in ${BUILT_ON[$name]:-}; do echo "on ${PACKAGE_KEY[$p]}"; done
}

# Fills PACKAGE_KEY (in build order, so a package's key can name those it is built on) and sets
# `prefix`, named by all of them.
name_folders() {
  local name keys=""
  read_versions
  for name in "${SOURCE_PACKAGES[@]}"; do
    PACKAGE_KEY[$name]=$name-$(hash_of "$(package_text "$name")")
    keys+="${PACKAGE_KEY[$name]}"$'\n'
  done
  prefix="$cache/$(hash_of "script $SCRIPT_VERSION"$'\n'"$keys")"
}

package_dir() {
  echo "$cache/packages/${PACKAGE_KEY[$1]}"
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
  for p in "$@"; do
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
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DDUSK_WINDOWS_DEPS_PREFIX="$stage" \
    -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$(release_flags)" -DCMAKE_CXX_FLAGS_RELEASE="$(release_flags)" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  step "$name" cmake --build "$work/build-$name" -j"$jobs"
  step "$name" env DESTDIR="$dest" cmake --install "$work/build-$name"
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
    step openssl ./Configure mingw64 --cross-compile-prefix="$TRIPLE-" --prefix="$stage" \
      --libdir=lib no-shared no-tests -O2
    step openssl make -j"$jobs" "${openssl_paths[@]}" build_libs
    step openssl make "${openssl_paths[@]}" DESTDIR="$dest" install_dev
  )
}

# bzip2 has only a Makefile for the host: its library is seven files, compiled here directly.
build_bzip2() {
  local src obj f version out="$dest$stage"
  src=$(source_dir bzip2)
  obj="$work/build-bzip2"
  say "building libbz2"
  mkdir -p "$obj" "$out/include" "$out/lib/pkgconfig"
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    # shellcheck disable=SC2046 # the flags are separate words
    step bzip2 "$TRIPLE-gcc-posix" $(release_flags) -DBZ_EXPORT -c "$src/$f.c" -o "$obj/$f.o"
  done
  step bzip2 "$TRIPLE-ar" rcs "$out/lib/libbz2.a" "$obj"/*.o
  install -m 644 "$src/bzlib.h" "$out/include/"
  version=$(basename "$src" | sed 's/^bzip2-//')
  cat >"$out/lib/pkgconfig/bzip2.pc" <<EOF
prefix=$stage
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
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DOPENSSL_ROOT_DIR="$stage"
  # Without it CURLSSLOPT_NATIVE_CA would do nothing and HTTPS would trust no server.
  grep -q '^#define USE_WIN32_CRYPTO 1' "$work/build-curl/lib/curl_config.h" ||
    die "libcurl was built without access to Windows' certificate store (USE_WIN32_CRYPTO)"
}

# libzstd alone (no programs), multithreaded; `pkg_check_modules(... libzstd)` finds its libzstd.pc.
build_zstd() {
  say "building libzstd"
  cmake_build zstd "$(source_dir libzstd)/build/cmake" -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
    -DZSTD_BUILD_CONTRIB=OFF -DZSTD_MULTITHREAD_SUPPORT=ON
  [ -f "$dest$stage/lib/pkgconfig/libzstd.pc" ] || die "libzstd installed no libzstd.pc"
}

# Copies the package folder `from` into the prefix `to`, pointing the paths its pkg-config and
# CMake files name (the stage it was built in) at `to`.
place() {
  local from=$1 to=$2 built_in
  built_in=$(cat "$from/.stage")
  mkdir -p "$to"
  cp -a "$from/." "$to/"
  rm -f "$to/.stage" "$to/.complete"
  { grep -rlIF --exclude-dir=logs "$built_in" "$to" || true; } | while IFS= read -r file; do
    sed -i "s|$built_in|$to|g" "$file"
  done
}

# Builds the source package `name` into its own folder: it is installed into a stage holding the
# packages it is built on, and only its own files are kept.
build_package() {
  local name=$1 dir p
  dir=$(package_dir "$name")
  stage="$cache/stage"
  dest="$dir.work"
  logs="$dest.logs"
  rm -rf "$stage" "$dest" "$logs" "$dir"
  mkdir -p "$stage/lib" "$dest" "$logs"
  for p in ${BUILT_ON[$name]:-}; do place "$(package_dir "$p")" "$stage"; done
  "${BUILDER[$name]}"
  [ -d "$dest$stage" ] || die "$name installed nothing"
  mv "$dest$stage" "$dir"
  echo "$stage" >"$dir/.stage"
  mv "$logs" "$dir/logs"
  touch "$dir/.complete"
  rm -rf "$stage" "$dest"
}

build_missing() {
  local missing=() name started=$SECONDS
  for name in "${SOURCE_PACKAGES[@]}"; do
    [ -f "$(package_dir "$name")/.complete" ] || missing+=("$name")
  done
  [ ${#missing[@]} -eq 0 ] && return
  work="$cache/work"
  rm -rf "$work"
  mkdir -p "$work"
  logs="$work/logs"
  mkdir -p "$logs"
  fetch_sources "${missing[@]}"
  for name in "${missing[@]}"; do build_package "$name"; done
  rm -rf "$work"
  say "built ${missing[*]} in $((SECONDS - started)) s"
}

assemble_prefix() {
  local name
  rm -rf "$prefix"
  for name in "${SOURCE_PACKAGES[@]}"; do place "$(package_dir "$name")" "$prefix"; done
  for name in "${SOURCE_PACKAGES[@]}"; do echo "${PACKAGE_KEY[$name]}"; done >"$prefix/packages.txt"
  touch "$prefix/.complete"
}

main() {
  if [ "${1:-}" = "--print-prefix" ]; then
    name_folders
    [ -f "$prefix/.complete" ] || die "not built yet: run scripts/windows-deps.sh"
    echo "$prefix"
    return
  fi
  [ $# -eq 0 ] || die "usage: windows-deps.sh [--print-prefix]"
  install_host_packages
  mkdir -p "$cache/packages"
  exec 9>"$cache/.lock"
  flock 9
  name_folders
  if [ -f "$prefix/.complete" ]; then
    say "already built"
  else
    build_missing
    assemble_prefix
  fi
  echo "$prefix"
}

main "$@"
