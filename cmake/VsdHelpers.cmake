include(GoogleTest)

# Thin helpers so that each folder's CMakeLists.txt reads like a manifest.
#
#   vsd_library(NAME [SHARED] SOURCES ... [DEPS ...])
#   vsd_program(NAME SOURCES ... [DEPS ...])
#   vsd_test(NAME SOURCES ... [DEPS ...] [ENV VAR=VALUE ...])
#   vsd_benchmark(NAME SOURCES ... [DEPS ...])
#
# Tests and benchmarks see VSD_SOURCE_DIR, VSD_BINARY_DIR (tests) and VSD_SPEECH_DIR (the recordings).
# Headers are included from the repository root: #include "recognizer/front_end.h".

function(vsd_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

function(vsd_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

function(vsd_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VSD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VSD_BINARY_DIR="${CMAKE_BINARY_DIR}" VSD_SPEECH_DIR="${VSD_SPEECH_DIR}")
  # The leak checker ignores what cmake/lsan.supp lists (system libraries' own leaks).
  list(APPEND ARG_ENV "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${ARG_ENV}")
endfunction()

function(vsd_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE VSD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VSD_SPEECH_DIR="${VSD_SPEECH_DIR}")
endfunction()
