# libmodbus's own test suite (unit-test-client and random-test-client from
# Debian's libmodbus 3.1.6 source package, fetched once into the build folder)
# against the Modbus TCP server and, over a socat pty pair, the Modbus RTU
# slave. A fetch that cannot be made fails the test; it is not skipped.
add_test(NAME libmodbus_suite
         COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/libmodbus_suite/run_suite.py
                 --build ${CMAKE_BINARY_DIR})
set_tests_properties(libmodbus_suite PROPERTIES TIMEOUT 600)
