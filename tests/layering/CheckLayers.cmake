# cmake -DLINKS=<file> -DSOURCES=<src folder> -P CheckLayers.cmake
# LINKS holds one "target=its;link;libraries" line per layered target. Fails, naming the edge, when
# a target reaches a forbidden one through its links (directly or through others) or when one of
# its sources includes a header of a forbidden target.
cmake_minimum_required(VERSION 3.25)

# "from>to" pairs that must not exist.
set(forbidden engine>skin config>engine console>skin engine>console engine>window config>console
    config>window skin>engine skin>config skin>console skin>window platform>engine
    platform>config platform>skin platform>console platform>window)

file(STRINGS ${LINKS} lines)
set(targets "")
foreach(line ${lines})
  string(REGEX MATCH "^([a-z]+)=(.*)$" match "${line}")
  list(APPEND targets ${CMAKE_MATCH_1})
  set(direct_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

set(failed FALSE)
foreach(target ${targets})
  # Everything the target reaches through its links.
  set(reached "")
  set(queue ${direct_${target}})
  while(queue)
    list(POP_FRONT queue next)
    if(next IN_LIST targets AND NOT next IN_LIST reached)
      list(APPEND reached ${next})
      list(APPEND queue ${direct_${next}})
    endif()
  endwhile()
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
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "links or includes against the layers")
endif()
