# A floor sees only the floors below it: a transport source that includes a
# session header must fail to build for want of the header, and for no other
# reason (a floor whose include root grew to the whole source tree would
# build it).
add_library(floor_climb_probe OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/floors/climbing_include.cpp)
target_link_libraries(floor_climb_probe PRIVATE ostrada_transport)
add_test(NAME floors_refuse_a_climbing_include
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target floor_climb_probe)
set_tests_properties(floors_refuse_a_climbing_include PROPERTIES
  PASS_REGULAR_EXPRESSION "session/events\\.h(: No such file|' file not found)" TIMEOUT 120)
