# One helper per kind of target.

include(GoogleTest)

# lumora_add_module(NAME name SOURCES ... DEPENDS ... [DEFINES ...])
function(lumora_add_module)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS;DEFINES" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPENDS})
  if(ARG_DEFINES)
    target_compile_definitions(${ARG_NAME} PRIVATE ${ARG_DEFINES})
  endif()
endfunction()

# lumora_add_test(NAME name SOURCES ... DEPENDS ... [DEFINES ...] [CONDITION expr...])
# One executable per area; ctest runs each of its cases as a test of its own ("name.Suite.Case"),
# in a process of its own under the offscreen platform, so that a failure names its case and the
# cases run in parallel. The cases are listed when ctest starts, not at build time. A CONDITION
# that does not hold leaves the test out (as when tests are not built at all).
function(lumora_add_test)
  if(NOT LUMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS;DEFINES;CONDITION" ${ARGN})
  if(ARG_CONDITION)
    if(NOT (${ARG_CONDITION}))
      return()
    endif()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPENDS} lumora_testing lumora_testing_main GTest::gtest GTest::gmock)
  if(ARG_DEFINES)
    target_compile_definitions(${ARG_NAME} PRIVATE ${ARG_DEFINES})
  endif()
  gtest_discover_tests(${ARG_NAME}
    TEST_PREFIX "${ARG_NAME}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 1200)
endfunction()

# lumora_add_bench(NAME name SOURCES ... DEPENDS ...)
function(lumora_add_bench)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPENDS} lumora_testing benchmark::benchmark)
endfunction()
