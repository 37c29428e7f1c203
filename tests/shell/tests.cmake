# The window, the embedded page and the devhost: unit tests of the bridge, the
# page table and the window's configuration, the real window under Xvfb, and
# the page in headless Chromium against the devhost (tests/browser).
get_property(QV_HAVE_PAGE GLOBAL PROPERTY QV_HAVE_PAGE)
if(QV_HAVE_PAGE)
  get_property(QV_UI_DIST GLOBAL PROPERTY QV_UI_DIST)
  get_property(QV_UI_NODE_MODULES GLOBAL PROPERTY QV_UI_NODE_MODULES)

  # The bridge and the page table (tests/bridge), and the window's
  # compiled-in configuration (tests/shell).
  file(GLOB bridge_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bridge/*.cpp)
  add_executable(test_bridge ${bridge_test_srcs})
  target_link_libraries(test_bridge PRIVATE qv_test_support qv_bridge qv_page_table)
  target_compile_definitions(test_bridge PRIVATE QV_UI_DIST="${QV_UI_DIST}")
  set_target_properties(test_bridge PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(test_bridge DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  file(GLOB shell_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/*.cpp)
  add_executable(test_shell ${shell_test_srcs})
  target_link_libraries(test_shell PRIVATE qv_test_support qv_shell_base qv_page_table)
  set_target_properties(test_shell PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(test_shell DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  if(TARGET quorvanta)
    add_test(NAME shell.window_without_display
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_test.sh no-display $<TARGET_FILE:quorvanta>)
    add_test(NAME shell.window_under_xvfb
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_test.sh xvfb $<TARGET_FILE:quorvanta>)
    set_tests_properties(shell.window_without_display PROPERTIES TIMEOUT 180 LABELS "window")
    set_tests_properties(shell.window_under_xvfb PROPERTIES
      TIMEOUT ${QV_GUI_TEST_TIMEOUT} LABELS "window" RESOURCE_GROUPS ${QV_GUI_RESOURCE})
  endif()

  # The window shell around a probe page that drives the injected interface
  # from inside the real web view.
  if(TARGET qv_shell_gtk)
    set(probe_page ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_probe/page)
    set(probe_cpp ${CMAKE_BINARY_DIR}/generated/probe_assets.cpp)
    file(GLOB probe_files CONFIGURE_DEPENDS ${probe_page}/*)
    qv_embed_folder(${probe_cpp} ${probe_page} ${probe_files})
    add_custom_target(qv_probe_page DEPENDS ${probe_cpp}.stamp)
    add_library(qv_probe_table OBJECT ${probe_cpp})
    add_dependencies(qv_probe_table qv_probe_page)
    target_include_directories(qv_probe_table PRIVATE ${CMAKE_SOURCE_DIR}/src)
    add_executable(qv_window_probe ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_probe/probe_main.cpp)
    target_link_libraries(qv_window_probe PRIVATE qv_shell_gtk qv_probe_table)
    set_target_properties(qv_window_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME shell.window_bridge
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_test.sh bridge $<TARGET_FILE:qv_window_probe>)
    set_tests_properties(shell.window_bridge PROPERTIES
      TIMEOUT ${QV_GUI_TEST_TIMEOUT} LABELS "window" RESOURCE_GROUPS ${QV_GUI_RESOURCE})
  endif()
endif()
