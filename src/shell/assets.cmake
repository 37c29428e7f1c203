# The page and its compiled-in table, shared by the window and the devhost.
# Included once, from src/shell; src/hosts uses the targets it defines.
#
# With QV_BUILD_UI the page is installed (npm ci, only when the lock file
# changes) and built (npm run build) in <build>/ui, a copy of ui/ without its
# node_modules, so that build folders never share an install. Without it the
# page in ui/dist is used as it is. qv_embed_assets then turns the build's
# output into a table of raw Brotli streams.

set(QV_UI_SOURCE ${CMAKE_SOURCE_DIR}/ui)
set(QV_SHELL_SOURCE ${CMAKE_SOURCE_DIR}/src/shell)
set(QV_GENERATED ${CMAKE_BINARY_DIR}/generated)
set(QV_ASSETS_CPP ${QV_GENERATED}/embedded_assets.cpp)
set(QV_HAVE_PAGE ON)
file(MAKE_DIRECTORY ${QV_GENERATED})

if(QV_BUILD_UI)
  find_program(QV_NPM npm)
  if(NOT QV_NPM)
    message(FATAL_ERROR "npm is needed to build the page; install nodejs and npm, or configure with -DQV_BUILD_UI=OFF and a built ui/dist")
  endif()
  set(QV_UI_WORK ${CMAKE_BINARY_DIR}/ui)
  set(QV_UI_DIST ${QV_UI_WORK}/dist)
  file(MAKE_DIRECTORY ${QV_UI_WORK})
  add_custom_command(
    OUTPUT ${QV_UI_WORK}/npm-ci.stamp
    COMMAND ${CMAKE_COMMAND} -E copy ${QV_UI_SOURCE}/package.json ${QV_UI_SOURCE}/package-lock.json ${QV_UI_WORK}/
    COMMAND ${QV_NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${QV_UI_WORK}/npm-ci.stamp
    WORKING_DIRECTORY ${QV_UI_WORK}
    DEPENDS ${QV_UI_SOURCE}/package.json ${QV_UI_SOURCE}/package-lock.json
    COMMENT "Installing the page's packages (npm ci)"
    VERBATIM)
  file(GLOB_RECURSE QV_UI_INPUTS CONFIGURE_DEPENDS ${QV_UI_SOURCE}/src/* ${QV_UI_SOURCE}/public/*)
  file(GLOB QV_UI_TOP CONFIGURE_DEPENDS
    ${QV_UI_SOURCE}/*.html ${QV_UI_SOURCE}/*.ts ${QV_UI_SOURCE}/*.js ${QV_UI_SOURCE}/*.mjs ${QV_UI_SOURCE}/*.json)
  list(APPEND QV_UI_INPUTS ${QV_UI_TOP})
  add_custom_command(
    OUTPUT ${QV_UI_WORK}/build.stamp
    COMMAND ${CMAKE_COMMAND} -DSRC=${QV_UI_SOURCE} -DDST=${QV_UI_WORK} -P ${QV_SHELL_SOURCE}/sync_ui.cmake
    COMMAND ${QV_NPM} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${QV_UI_WORK}/build.stamp
    WORKING_DIRECTORY ${QV_UI_WORK}
    DEPENDS ${QV_UI_WORK}/npm-ci.stamp ${QV_UI_INPUTS} ${QV_SHELL_SOURCE}/sync_ui.cmake
    COMMENT "Building the page (npm run build)"
    VERBATIM)
  set(QV_UI_STAMP ${QV_UI_WORK}/build.stamp)
else()
  set(QV_UI_DIST ${QV_UI_SOURCE}/dist)
  if(NOT EXISTS ${QV_UI_DIST}/index.html)
    message(WARNING "QV_BUILD_UI is OFF and ui/dist holds no built page: the window and the devhost are left out")
    set(QV_HAVE_PAGE OFF)
  endif()
  file(GLOB_RECURSE QV_UI_STAMP CONFIGURE_DEPENDS ${QV_UI_DIST}/*)
endif()

set_property(GLOBAL PROPERTY QV_UI_DIST ${QV_UI_DIST})
set_property(GLOBAL PROPERTY QV_HAVE_PAGE ${QV_HAVE_PAGE})
if(QV_BUILD_UI)
  set_property(GLOBAL PROPERTY QV_UI_NODE_MODULES ${QV_UI_WORK}/node_modules)
endif()

if(QV_HAVE_PAGE)
  # The generator runs on the build machine.
  add_executable(qv_embed_assets ${QV_SHELL_SOURCE}/embed_assets.cpp)
  target_link_libraries(qv_embed_assets PRIVATE PkgConfig::BROTLI)

  add_custom_command(
    OUTPUT ${QV_GENERATED}/embedded_assets.stamp
    BYPRODUCTS ${QV_ASSETS_CPP}
    COMMAND qv_embed_assets ${QV_UI_DIST} ${QV_ASSETS_CPP}
    COMMAND ${CMAKE_COMMAND} -E touch ${QV_GENERATED}/embedded_assets.stamp
    DEPENDS qv_embed_assets ${QV_UI_STAMP}
    COMMENT "Embedding the page"
    VERBATIM)
  add_custom_target(qv_page DEPENDS ${QV_GENERATED}/embedded_assets.stamp)

  # The page's table, as objects so that every program linking it gets it
  # whatever the link order.
  add_library(qv_page_table OBJECT ${QV_ASSETS_CPP})
  add_dependencies(qv_page_table qv_page)
  target_include_directories(qv_page_table PRIVATE ${CMAKE_SOURCE_DIR}/src)

  # The toolkit-free half of the window: the compiled-in configuration, over
  # the bridge (which also looks the page's files up in whichever table the
  # program links).
  add_library(qv_shell_base STATIC ${QV_SHELL_SOURCE}/context.cpp)
  target_link_libraries(qv_shell_base PUBLIC qv_bridge)

  # Turns a folder into a table source at build time:
  #   qv_embed_folder(<output .cpp> <folder> <stamp or files it depends on>...)
  function(qv_embed_folder out folder)
    add_custom_command(
      OUTPUT ${out}.stamp
      BYPRODUCTS ${out}
      COMMAND qv_embed_assets ${folder} ${out}
      COMMAND ${CMAKE_COMMAND} -E touch ${out}.stamp
      DEPENDS qv_embed_assets ${ARGN}
      COMMENT "Embedding ${folder}"
      VERBATIM)
  endfunction()
endif()
