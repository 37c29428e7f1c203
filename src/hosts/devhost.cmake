# build/quorvanta-devhost: the page in a browser over loopback HTTP, from the
# bridge (src/bridge) and the page table that src/shell defines.
get_property(QV_HAVE_PAGE GLOBAL PROPERTY QV_HAVE_PAGE)

if(QV_HAVE_PAGE)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_executable(quorvanta-devhost ${CMAKE_CURRENT_SOURCE_DIR}/devhost.cpp)
  target_link_libraries(quorvanta-devhost PRIVATE qv_bridge qv_page_table qv_host_common PkgConfig::HTTPLIB Threads::Threads)
  set_target_properties(quorvanta-devhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QV_BIN_DIR})
endif()
