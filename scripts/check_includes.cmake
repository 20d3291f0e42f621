# Checks every quoted #include of the program's sources against the folder rules, which live in
# one place: the "May include:" line of each top-level folder's README.md.
#
#   cmake -DSOURCE_DIR=<source tree> -P scripts/check_includes.cmake
#
# The line lists what a folder's files may include besides their own folder, separated by blanks:
# a folder name (any file in it), a folder/file path (that file only), "nothing", or "anything".
# Every folder that holds C++ sources needs such a line; an entry that names no folder or file is
# an error too, so a typo cannot allow more than meant. Angle-bracket includes (Qt, system,
# QCustomPlot) are not checked.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<source tree> -P check_includes.cmake")
endif()

set(problems "")

file(GLOB top LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(dir IN LISTS top)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${dir} OR dir MATCHES "^(\\.|build)")
    continue()
  endif()
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
  if(NOT sources)
    continue()
  endif()

  set(readme ${SOURCE_DIR}/${dir}/README.md)
  set(rule "")
  if(EXISTS ${readme})
    file(STRINGS ${readme} rule REGEX "^May include:" LIMIT_COUNT 1)
  endif()
  if(rule STREQUAL "")
    string(APPEND problems "${dir}/: its README.md has no \"May include:\" line\n")
    continue()
  endif()
  string(REGEX REPLACE "^May include:" "" rule "${rule}")
  string(REPLACE "`" "" rule "${rule}")
  string(STRIP "${rule}" rule)
  separate_arguments(allowed UNIX_COMMAND "${rule}")
  if("anything" IN_LIST allowed)
    continue()
  endif()
  foreach(entry IN LISTS allowed)
    if(NOT entry STREQUAL "nothing" AND NOT EXISTS ${SOURCE_DIR}/${entry})
      string(APPEND problems "${dir}/README.md: \"May include:\" names ${entry}, which does not exist\n")
    endif()
  endforeach()

  foreach(source IN LISTS sources)
    file(RELATIVE_PATH file ${SOURCE_DIR} ${source})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      string(REGEX REPLACE "/.*" "" folder "${included}")
      if(folder STREQUAL dir OR folder IN_LIST allowed OR included IN_LIST allowed)
        continue()
      endif()
      string(APPEND problems "${file}: includes ${included}, which ${dir}/README.md does not allow\n")
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes against the folder rules:\n${problems}")
endif()
message(STATUS "Every include keeps to its folder's rules")
