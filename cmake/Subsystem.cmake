# quorlix_subsystem(NAME [FOLDERS sub...] DEPS dep... [HEADERS qx_sub...]): a
# static library qx_NAME from every .cpp of the current folder and of the
# sub-folders FOLDERS names, with src/ on the include path.
# HEADERS names subsystems whose header-only types this one includes without
# linking them (the linker then refuses any use of their functions). DEPS and
# HEADERS are also the include directions that scripts/check-includes.sh allows.
function(quorlix_subsystem name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS;HEADERS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  if(NOT sources)  # a folder still being started: nothing to build yet
    return()
  endif()
  add_library(qx_${name} STATIC ${sources})
  target_include_directories(qx_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qx_${name} PUBLIC ${ARG_DEPS})
endfunction()

# quorlix_test(NAME DEPS dep... [PROXY_COPIES]): one GoogleTest executable
# test_NAME from every .cpp of the current folder. PROXY_COPIES marks suites
# that start processes named ciadpi_copy or run quorlix to a normal end (which
# stops every ciadpi_copy on the machine that no live quorlix owns, a test
# program's copies among them): ctest never runs two such at once.
function(quorlix_test name)
  cmake_parse_arguments(ARG "PROXY_COPIES" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE QUORLIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ARG_PROXY_COPIES)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 RESOURCE_LOCK ciadpi_copy)
  else()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
