# The window, the embedded page and the devhost: unit tests of the bridge and
# the page table, the real window under Xvfb, and the page in headless
# Chromium against the devhost.
get_property(QV_HAVE_PAGE GLOBAL PROPERTY QV_HAVE_PAGE)
if(QV_HAVE_PAGE)
  get_property(QV_UI_DIST GLOBAL PROPERTY QV_UI_DIST)
  get_property(QV_UI_NODE_MODULES GLOBAL PROPERTY QV_UI_NODE_MODULES)

  file(GLOB shell_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/*.cpp)
  add_executable(test_shell ${shell_test_srcs})
  target_link_libraries(test_shell PRIVATE qv_test_support qv_shell_base)
  target_compile_definitions(test_shell PRIVATE QV_UI_DIST="${QV_UI_DIST}")
  set_target_properties(test_shell PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(test_shell DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

  if(TARGET quorvanta)
    add_test(NAME shell.window_without_display
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_test.sh no-display $<TARGET_FILE:quorvanta>)
    add_test(NAME shell.window_under_xvfb
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_test.sh xvfb $<TARGET_FILE:quorvanta>)
    set_tests_properties(shell.window_without_display shell.window_under_xvfb PROPERTIES TIMEOUT 180)
  endif()

  find_program(QV_NODE node)
  if(QV_NODE AND QV_UI_NODE_MODULES AND TARGET quorvanta-devhost)
    add_test(NAME shell.browser
      COMMAND ${QV_NODE} --test --test-reporter=spec ${CMAKE_CURRENT_SOURCE_DIR}/shell/browser/devhost.test.mjs)
    set_tests_properties(shell.browser PROPERTIES TIMEOUT 300
      ENVIRONMENT "QV_DEVHOST=$<TARGET_FILE:quorvanta-devhost>;QV_UI_DIST=${QV_UI_DIST};QV_NODE_MODULES=${QV_UI_NODE_MODULES};QV_STANDINS=${CMAKE_SOURCE_DIR}/tests/standins")
  endif()
endif()
