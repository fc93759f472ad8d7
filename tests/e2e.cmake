# The end-to-end suite: the real program under Xvfb, driven by WebKitWebDriver
# from node's own test runner. One CTest entry per file (e2e.<name>), each on a
# display of its own and with a time limit of its own; the entries take turns
# (one resource lock), since several windows drawing on the CPU at once would
# stretch the timings each file checks.
find_program(E2E_NODE node)
find_program(E2E_XVFB_RUN xvfb-run)
find_program(E2E_WEBDRIVER WebKitWebDriver)
if(TARGET ostrada AND E2E_NODE AND E2E_XVFB_RUN AND E2E_WEBDRIVER)
  file(GLOB E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.test.mjs)
  foreach(file ${E2E_TESTS})
    get_filename_component(name ${file} NAME)
    string(REGEX REPLACE "\\.test\\.mjs$" "" name ${name})
    add_test(NAME e2e.${name}
             COMMAND ${E2E_XVFB_RUN} -a -s "-screen 0 1920x1080x24"
                     ${E2E_NODE} --test --test-concurrency=1 --test-timeout=300000 ${file})
    set_tests_properties(e2e.${name} PROPERTIES
      TIMEOUT 600
      RESOURCE_LOCK e2e_display
      ENVIRONMENT "OSTRADA_BINARY=$<TARGET_FILE:ostrada>;WEBKIT_WEBDRIVER=${E2E_WEBDRIVER};OSTRADA_BUILD_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
else()
  message(WARNING "the end-to-end suite is not registered (needs the program, node, xvfb-run and WebKitWebDriver)")
endif()
