# Every fuzz target (fuzz/*.cpp) is also built here by the normal compiler
# with a plain main that feeds it files (tests/fuzz/replay_main.cpp),
# so that `make build` and with it `make test` fail as soon as a target stops
# compiling. Fuzzing itself is `make fuzz` (libFuzzer, ASan, UBSan).
file(GLOB FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
add_library(fuzz_replay_main STATIC ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
foreach(src ${FUZZ_TARGET_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(fuzz_build_${name} ${src})
  target_include_directories(fuzz_build_${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(fuzz_build_${name} PRIVATE ostrada_backend fuzz_replay_main)
  set_target_properties(fuzz_build_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-build)
endforeach()
