# Copies the page's sources (everything in ui/ but node_modules and dist) into
# the build folder's copy, where npm installs and builds.
#   cmake -DSRC=<ui> -DDST=<build>/ui -P sync_ui.cmake
file(GLOB entries RELATIVE ${SRC} ${SRC}/* ${SRC}/.*)
foreach(e IN LISTS entries)
  if(e MATCHES "^(node_modules|dist|\\.|\\.\\.)$")
    continue()
  endif()
  if(IS_DIRECTORY ${SRC}/${e})
    file(REMOVE_RECURSE ${DST}/${e})
    file(COPY ${SRC}/${e} DESTINATION ${DST})
  elseif(NOT e MATCHES "^(package\\.json|package-lock\\.json)$")
    file(COPY ${SRC}/${e} DESTINATION ${DST})
  endif()
endforeach()
