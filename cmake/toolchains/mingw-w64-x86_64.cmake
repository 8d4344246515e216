# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix threads), against the static
# libraries scripts/windows-deps.sh builds. Programs link statically (libgcc, libstdc++,
# winpthread and the libraries), so an .exe needs only Windows' own DLLs; tests run under Wine
# through scripts/wine-run.
#
#   DUSK_WINDOWS_DEPS_PREFIX  the prefix windows-deps.sh printed (cache or environment variable);
#                             when neither is set, windows-deps.sh --print-prefix is asked.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DUSK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DUSK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DUSK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DUSK_MINGW_TRIPLE}-windres)

get_filename_component(_dusk_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)

if(NOT DUSK_WINDOWS_DEPS_PREFIX AND DEFINED ENV{DUSK_WINDOWS_DEPS_PREFIX})
  set(DUSK_WINDOWS_DEPS_PREFIX "$ENV{DUSK_WINDOWS_DEPS_PREFIX}")
endif()
if(NOT DUSK_WINDOWS_DEPS_PREFIX)
  execute_process(COMMAND "${_dusk_root}/scripts/windows-deps.sh" --print-prefix
                  OUTPUT_VARIABLE DUSK_WINDOWS_DEPS_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE _dusk_deps_error RESULT_VARIABLE _dusk_deps_result)
  if(NOT _dusk_deps_result EQUAL 0)
    string(STRIP "${_dusk_deps_error}" _dusk_deps_error)
    message(FATAL_ERROR "No Windows libraries: ${_dusk_deps_error} "
                        "(or set DUSK_WINDOWS_DEPS_PREFIX to their prefix)")
  endif()
endif()
if(NOT IS_DIRECTORY "${DUSK_WINDOWS_DEPS_PREFIX}/lib")
  message(FATAL_ERROR "DUSK_WINDOWS_DEPS_PREFIX (${DUSK_WINDOWS_DEPS_PREFIX}) holds no lib folder: "
                      "give the prefix scripts/windows-deps.sh printed")
endif()
set(DUSK_WINDOWS_DEPS_PREFIX "${DUSK_WINDOWS_DEPS_PREFIX}" CACHE PATH
    "Prefix of the Windows libraries scripts/windows-deps.sh built")
# try_compile projects read this file again: hand them the prefix instead of asking again.
set(ENV{DUSK_WINDOWS_DEPS_PREFIX} "${DUSK_WINDOWS_DEPS_PREFIX}")

# Libraries and headers come only from the prefix and the compiler's own folder (Debian's mingw
# zlib sits there); programs run during the build are the host's.
set(CMAKE_FIND_ROOT_PATH "${DUSK_WINDOWS_DEPS_PREFIX}" /usr/${DUSK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR}
    "${DUSK_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:/usr/${DUSK_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Beside libz.a, Debian's mingw zlib has an import library for a zlib1.dll that nothing ships.
set(ZLIB_USE_STATIC_LIBS ON)
# Static OpenSSL: FindOpenSSL then adds the Windows libraries it needs (ws2_32, crypt32).
set(OPENSSL_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR "${_dusk_root}/scripts/wine-run")
