# quorlix_subsystem(NAME DEPS dep...): a static library qx_NAME from every
# .cpp of the current folder, with src/ on the include path.
function(quorlix_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)  # a folder still being started: nothing to build yet
    return()
  endif()
  add_library(qx_${name} STATIC ${sources})
  target_include_directories(qx_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qx_${name} PUBLIC ${ARG_DEPS})
endfunction()

# quorlix_test(NAME DEPS dep...): one GoogleTest executable test_NAME from every
# *_test.cpp of the current folder.
function(quorlix_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE QUORLIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
