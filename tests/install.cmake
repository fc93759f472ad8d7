# The installed program and its Debian package (tests/install/): `cmake --install`
# into a scratch DESTDIR, checked by the desktop's validators and started under
# Xvfb from a copy; the package that `make deb` makes, its Depends and files
# checked and installed by dpkg into a throwaway overlay.
find_program(INSTALL_NODE node)
find_program(INSTALL_XVFB_RUN xvfb-run)
find_program(INSTALL_WEBDRIVER WebKitWebDriver)
find_program(INSTALL_DESKTOP_VALIDATE desktop-file-validate)
find_program(INSTALL_APPSTREAMCLI appstreamcli)
find_program(INSTALL_SHLIBDEPS dpkg-shlibdeps)
if(TARGET ostrada AND INSTALL_NODE AND INSTALL_XVFB_RUN AND INSTALL_WEBDRIVER AND INSTALL_DESKTOP_VALIDATE
   AND INSTALL_APPSTREAMCLI AND INSTALL_SHLIBDEPS)
  set(env "CMAKE_COMMAND=${CMAKE_COMMAND};CPACK_COMMAND=${CMAKE_CPACK_COMMAND};OSTRADA_SOURCE_DIR=${CMAKE_SOURCE_DIR};OSTRADA_BUILD_DIR=${CMAKE_BINARY_DIR};WEBKIT_WEBDRIVER=${INSTALL_WEBDRIVER}")
  add_test(NAME install.destdir
           COMMAND ${INSTALL_XVFB_RUN} -a -s "-screen 0 1920x1080x24"
                   ${INSTALL_NODE} --test --test-concurrency=1 --test-timeout=240000
                   ${CMAKE_SOURCE_DIR}/tests/install/destdir.test.mjs)
  # A window drawing on the CPU: it takes its turn with the end-to-end suite.
  set_tests_properties(install.destdir PROPERTIES TIMEOUT 300 RESOURCE_LOCK e2e_display ENVIRONMENT "${env}")
  add_test(NAME install.deb
           COMMAND ${INSTALL_NODE} --test --test-concurrency=1 --test-timeout=240000
                   ${CMAKE_SOURCE_DIR}/tests/install/deb.test.mjs)
  set_tests_properties(install.deb PROPERTIES TIMEOUT 300 ENVIRONMENT "${env}")
else()
  message(WARNING "the install tests are not registered (need the program, node, xvfb-run, WebKitWebDriver, desktop-file-validate, appstreamcli and dpkg-shlibdeps)")
endif()
