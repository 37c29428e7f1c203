# The page's own tests: unit tests of its logic (vitest), and the frame and
# client state in headless Chromium against the devhost.
get_property(QV_HAVE_PAGE GLOBAL PROPERTY QV_HAVE_PAGE)
get_property(QV_UI_NODE_MODULES GLOBAL PROPERTY QV_UI_NODE_MODULES)
find_program(QV_NODE node)

# The page's packages: the build's own install (QV_BUILD_UI), else ui/node_modules.
if(QV_UI_NODE_MODULES)
  get_filename_component(qv_page_dir ${QV_UI_NODE_MODULES} DIRECTORY)
elseif(EXISTS ${CMAKE_SOURCE_DIR}/ui/node_modules/vitest)
  set(qv_page_dir ${CMAKE_SOURCE_DIR}/ui)
  set(QV_UI_NODE_MODULES ${qv_page_dir}/node_modules)
endif()

if(QV_NODE AND QV_UI_NODE_MODULES)
  # Runs in the folder where the page is built, against the sources it was built from.
  add_test(NAME ui.vitest
    COMMAND ${QV_NODE} ${QV_UI_NODE_MODULES}/vitest/vitest.mjs run --root ${qv_page_dir}
    WORKING_DIRECTORY ${qv_page_dir})
  set_tests_properties(ui.vitest PROPERTIES TIMEOUT 120 LABELS "ui")

  # Every tests/browser/*.test.mjs is one test, run by node's test runner.
  if(QV_HAVE_PAGE AND TARGET quorvanta-devhost)
    get_property(QV_UI_DIST GLOBAL PROPERTY QV_UI_DIST)
    file(GLOB browser_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/browser/*.test.mjs)
    foreach(file ${browser_tests})
      get_filename_component(name ${file} NAME)
      string(REGEX REPLACE "\\.test\\.mjs$" "" name ${name})
      add_test(NAME browser.${name}
        COMMAND ${QV_NODE} --test --test-reporter=spec ${file})
      set_tests_properties(browser.${name} PROPERTIES TIMEOUT ${QV_GUI_TEST_TIMEOUT} LABELS "browser"
        RESOURCE_GROUPS ${QV_GUI_RESOURCE}
        ENVIRONMENT "QV_DEVHOST=$<TARGET_FILE:quorvanta-devhost>;QV_HARNESS=$<TARGET_FILE:quorvanta-harness>;QV_UI_DIST=${QV_UI_DIST};QV_NODE_MODULES=${QV_UI_NODE_MODULES};QV_STANDINS_DIR=${CMAKE_SOURCE_DIR}/tests/standins")
    endforeach()
  endif()
endif()
