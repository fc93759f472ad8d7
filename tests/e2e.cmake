# The end-to-end suite: the real program under Xvfb, driven by WebKitWebDriver
# from node's own test runner (tests/e2e/*.test.mjs).
find_program(E2E_NODE node)
find_program(E2E_XVFB_RUN xvfb-run)
find_program(E2E_WEBDRIVER WebKitWebDriver)
if(TARGET ostrada AND E2E_NODE AND E2E_XVFB_RUN AND E2E_WEBDRIVER)
  file(GLOB E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.test.mjs)
  add_test(NAME e2e_window
           COMMAND ${E2E_XVFB_RUN} -a -s "-screen 0 1920x1080x24"
                   ${E2E_NODE} --test --test-concurrency=1 --test-timeout=300000 ${E2E_TESTS})
  set_tests_properties(e2e_window PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "OSTRADA_BINARY=$<TARGET_FILE:ostrada>;WEBKIT_WEBDRIVER=${E2E_WEBDRIVER};OSTRADA_BUILD_DIR=${CMAKE_BINARY_DIR}")
else()
  message(WARNING "the end-to-end suite is not registered (needs the program, node, xvfb-run and WebKitWebDriver)")
endif()
