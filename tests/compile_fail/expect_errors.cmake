# Run by ctest (cmake -P): SRC must compile as it is, and fail to compile
# with each of its cases, each with the error that the case names. A case is
# a block under `#if QV_CASE == N` and a line `// case N: <regular expression>`
# that the compiler's messages must match.
#   -DCXX=<compiler> -DSRC=<file> -DFLAGS=<flags, separated by ;>
file(STRINGS "${SRC}" cases REGEX "^// case [0-9]+: ")
if(NOT cases)
  message(FATAL_ERROR "${SRC} names no case")
endif()

execute_process(COMMAND ${CXX} ${FLAGS} -fsyntax-only "${SRC}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SRC} does not compile without a case:\n${out}${err}")
endif()

foreach(line IN LISTS cases)
  string(REGEX MATCH "^// case ([0-9]+): (.*)$" _ "${line}")
  set(n "${CMAKE_MATCH_1}")
  set(want "${CMAKE_MATCH_2}")
  execute_process(COMMAND ${CXX} ${FLAGS} -fsyntax-only -DQV_CASE=${n} "${SRC}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "case ${n} of ${SRC} compiles; it must fail with: ${want}")
  endif()
  if(NOT "${out}${err}" MATCHES "${want}")
    message(FATAL_ERROR "case ${n} of ${SRC} fails, but not with \"${want}\":\n${out}${err}")
  endif()
  message(STATUS "case ${n}: refused (${want})")
endforeach()
