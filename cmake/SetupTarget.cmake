# One place for the compile options every target gets: warnings and sanitizers.
function(setup_target target)
  get_target_property(type ${target} TYPE)
  set(scope PRIVATE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_compile_options(${target} ${scope} -Wall -Wextra -Wpedantic -Wshadow
    $<$<BOOL:${SP_WERROR}>:-Werror>)
  if(SP_SANITIZE)
    target_compile_options(${target} ${scope} -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
    target_link_options(${target} ${scope} -fsanitize=address,undefined)
  endif()
  if(SP_TSAN)
    target_compile_options(${target} ${scope} -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} ${scope} -fsanitize=thread)
  endif()
endfunction()

# A library for one source folder: sp_library(engine_core SOURCES ... DEPS ...).
# Headers are included as "engine/core/Log.h", relative to src/.
function(sp_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  setup_target(${name})
endfunction()

# One GoogleTest binary per library: sp_test(engine_core_tests SOURCES ... DEPS ...).
function(sp_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Where a test finds its data and the build's programs, from any folder: the paths set here,
  # unless the SP_SOURCE_DIR or SP_BINARY_DIR environment names others (a build run elsewhere).
  target_compile_definitions(${name} PRIVATE SP_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             SP_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  setup_target(${name})
  # LABELS: for ctest -L (the end-to-end runs are found by their label). gtest_discover_tests
  # writes each list element of PROPERTIES as an argument of its own, so every property here
  # must have a single value: a two-variable ENVIRONMENT list would shift the labels off.
  set(labels "")
  if(ARG_LABELS)
    set(labels LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${labels})
endfunction()
