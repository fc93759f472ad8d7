# Unit tests of the window shell's platform-neutral parts (bridge checks, event
# queue, asset table); they link the shell library but need no display.
file(GLOB SHELL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/shell/*.cpp)
if(TARGET ostrada_shell AND SHELL_TEST_SOURCES)
  foreach(src ${SHELL_TEST_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ostrada_shell test_support GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE OSTRADA_VERSION="${PROJECT_VERSION}")
    ostrada_gtest_suite(${name} 120)
  endforeach()
endif()
