# cmake -DLINKS=<file> -DSOURCES=<src folder> -P CheckLayers.cmake
# LINKS holds one "target=its;link;libraries" line per layered target. Fails, naming the edge, when
# a target reaches a forbidden one through its links (directly or through others) or when one of
# its sources includes a header of a forbidden target, and when a target below the front ends (or a
# program built on them alone) reaches a Qt library or one of its sources includes a Qt header, or
# when the engine, config, skin, form or console includes an operating-system header (those calls
# belong behind the platform layer's per-system interface).
cmake_minimum_required(VERSION 3.25)

# "from>to" pairs that must not exist.
set(forbidden engine>skin config>engine console>skin engine>console engine>window config>console
    config>window skin>engine skin>config skin>console skin>window platform>engine
    platform>config platform>skin platform>console platform>window platform>form skin>form
    engine>form config>form console>form form>console form>window)

# Targets that build without Qt: everything below the front ends (the skin's controls and the
# form's shared pieces too), the console front end and the operator tools.
set(qt_free platform skin skin_controls engine config form console brandsmith_core brandsmith
    publisher_core publish packwriter resbundle demogame)

# Targets whose sources reach the operating system only through the platform layer.
set(system_free skin engine config form console)
set(system_header "^#include <(unistd|fcntl|dirent|dlfcn|pthread|poll|termios|windows|shlobj|io|\
direct|sys/[a-z]+|linux/[a-z0-9]+|netinet/[a-z]+|arpa/[a-z]+)[.]h>")

file(STRINGS ${LINKS} lines)
set(targets "")
foreach(line ${lines})
  string(REGEX MATCH "^([a-z_]+)=(.*)$" match "${line}")
  list(APPEND targets ${CMAKE_MATCH_1})
  set(direct_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

set(failed FALSE)
foreach(target ${targets})
  # Everything the target reaches through its links.
  set(reached "")
  set(libraries "")
  set(queue ${direct_${target}})
  while(queue)
    list(POP_FRONT queue next)
    list(APPEND libraries ${next})
    if(next IN_LIST targets AND NOT next IN_LIST reached)
      list(APPEND reached ${next})
      list(APPEND queue ${direct_${next}})
    endif()
  endwhile()
  if(target IN_LIST qt_free)
    foreach(library ${libraries})
      if(library MATCHES "^Qt[0-9]*::")
        message(SEND_ERROR "${target} links ${library}")
        set(failed TRUE)
      endif()
    endforeach()
  endif()
  foreach(other ${reached})
    if("${target}>${other}" IN_LIST forbidden)
      message(SEND_ERROR "${target} links ${other}")
      set(failed TRUE)
    endif()
  endforeach()
  file(GLOB_RECURSE sources ${SOURCES}/${target}/*.h ${SOURCES}/${target}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^#include \"[a-z]+/")
    foreach(include ${includes})
      string(REGEX MATCH "\"([a-z]+)/" match "${include}")
      if("${target}>${CMAKE_MATCH_1}" IN_LIST forbidden)
        message(SEND_ERROR "${source} includes ${CMAKE_MATCH_1}: ${include}")
        set(failed TRUE)
      endif()
    endforeach()
    if(target IN_LIST system_free)
      file(STRINGS ${source} system_includes REGEX "${system_header}")
      foreach(include ${system_includes})
        message(SEND_ERROR "${source} includes an operating-system header: ${include}")
        set(failed TRUE)
      endforeach()
    endif()
  endforeach()
endforeach()
# TARGET_SOURCES (optional) holds one "target=its source folder|its;sources" line per target: no
# source of a Qt-free target, nor the header beside it, includes a Qt header.
if(TARGET_SOURCES)
  file(STRINGS ${TARGET_SOURCES} source_lines)
  foreach(line ${source_lines})
    string(REGEX MATCH "^([a-z_]+)=([^|]*)[|](.*)$" match "${line}")
    set(target ${CMAKE_MATCH_1})
    set(folder ${CMAKE_MATCH_2})
    set(files ${CMAKE_MATCH_3})
    if(NOT target IN_LIST qt_free)
      continue()
    endif()
    foreach(file ${files})
      if(NOT IS_ABSOLUTE ${file})
        set(file ${folder}/${file})
      endif()
      string(REGEX REPLACE "[.]cpp$" ".h" header ${file})
      foreach(source ${file} ${header})
        if(EXISTS ${source})
          file(STRINGS ${source} qt_includes REGEX "^#include <Q")
          foreach(include ${qt_includes})
            message(SEND_ERROR "${source} (${target}) includes Qt: ${include}")
            set(failed TRUE)
          endforeach()
        endif()
      endforeach()
    endforeach()
  endforeach()
endif()

if(failed)
  message(FATAL_ERROR "links or includes against the layers")
endif()
