# The operator interface's own unit tests (Vitest under jsdom), run from the
# ui/ folder with the packages that scripts/setup.sh installed from the lock.
find_program(NPM_PROGRAM npm)
if(NPM_PROGRAM)
  add_test(NAME ui_vitest
           COMMAND ${NPM_PROGRAM} --prefix ${CMAKE_SOURCE_DIR}/ui run test)
  set_tests_properties(ui_vitest PROPERTIES TIMEOUT 300 ENVIRONMENT "CI=true")
else()
  message(WARNING "npm not found: the UI unit tests are not registered")
endif()
