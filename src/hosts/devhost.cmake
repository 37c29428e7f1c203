# build/quorvanta-devhost: the page in a browser over loopback HTTP, from the
# bridge (src/bridge) and the page table that src/shell defines.
get_property(QV_HAVE_PAGE GLOBAL PROPERTY QV_HAVE_PAGE)

if(QV_HAVE_PAGE OR QV_THREAD_SAFETY)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

if(QV_HAVE_PAGE)
  add_executable(quorvanta-devhost ${CMAKE_CURRENT_SOURCE_DIR}/devhost.cpp)
  target_link_libraries(quorvanta-devhost PRIVATE qv_bridge qv_page_table qv_host_common PkgConfig::HTTPLIB Threads::Threads)
  set_target_properties(quorvanta-devhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QV_BIN_DIR})
endif()

# Under clang's analysis of the locks its source is compiled even without a
# page to serve (and so without a devhost).
if(QV_THREAD_SAFETY)
  add_library(qv_devhost_locks OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/devhost.cpp)
  target_link_libraries(qv_devhost_locks PRIVATE qv_bridge qv_host_common PkgConfig::HTTPLIB)
endif()
