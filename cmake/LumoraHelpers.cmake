# One helper per kind of target.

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
# One executable per area, run by ctest as one test under the offscreen platform. A CONDITION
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
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  set_tests_properties(${ARG_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 1200)
endfunction()

# lumora_add_bench(NAME name SOURCES ... DEPENDS ...)
function(lumora_add_bench)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPENDS} lumora_testing benchmark::benchmark)
endfunction()
