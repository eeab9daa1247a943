include(GoogleTest)

# Builds every unit-test program and nothing else (the sanitizer run needs no window or pages).
if(NOT TARGET unit_tests)
  add_custom_target(unit_tests)
endif()

# The test framework and the JSON library are compiled once into a precompiled header that
# every unit-test program reuses; the definitions match the programs' so the header fits them.
set(MIRULEN_TEST_DEFINITIONS
  MIRULEN_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
  MIRULEN_DIST="${MIRULEN_DIST}")
if(NOT TARGET mirulen_test_pch)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/mirulen_test_pch.cpp CONTENT "// Builds the tests' precompiled header.\n")
  add_library(mirulen_test_pch OBJECT ${CMAKE_BINARY_DIR}/mirulen_test_pch.cpp)
  target_link_libraries(mirulen_test_pch PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
  target_compile_definitions(mirulen_test_pch PRIVATE ${MIRULEN_TEST_DEFINITIONS})
  target_precompile_headers(mirulen_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <filesystem> <map> <optional> <string> <vector>)
endif()

# mirulen_test(NAME sources... LIBS libs...): one unit-test program, registered with CTest test
# by test, so that each test still runs in a process of its own.
function(mirulen_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE ${MIRULEN_TEST_DEFINITIONS})
  target_precompile_headers(${name} REUSE_FROM mirulen_test_pch)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  add_dependencies(unit_tests ${name})
endfunction()

# mirulen_test_folder(NAME DIR [RECURSE] sources... LIBS libs...): every *_test.cpp of DIR (and
# of its subfolders with RECURSE) in one unit-test program NAME, with the shared sources given.
# One program per folder links its libraries once instead of once per test file, and a new
# test file joins it without a change here.
function(mirulen_test_folder name dir)
  cmake_parse_arguments(F "RECURSE" "" "" ${ARGN})
  if(F_RECURSE)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  else()
    file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  endif()
  if(tests)
    mirulen_test(${name} ${tests} ${F_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# mirulen_ship(FILE dest_subdir): copies a shipped data file into the installed tree at build time.
function(mirulen_ship file dest)
  get_filename_component(fname ${file} NAME)
  set(out ${MIRULEN_DIST}/${dest}/${fname})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MIRULEN_DIST}/${dest}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${out}
    DEPENDS ${file} VERBATIM)
  string(MAKE_C_IDENTIFIER "ship_${dest}_${fname}" tgt)
  add_custom_target(${tgt} ALL DEPENDS ${out})
endfunction()

# mirulen_module_code(TARGET): a static library that is also linked into a loadable module
# (feedback, desktop calls, workbooks) is built position-independent. Nothing in the program
# replaces another library's functions, so calls stay direct and inlinable as in an executable.
function(mirulen_module_code target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
endfunction()

# mirulen_module(TARGET NAME sources... LIBS libs...): a module NAME.so in _internal that a
# program loads on first use (core/module.h). Self-contained: the static libraries are linked
# in and only the entry function is exported, so it takes nothing from the program.
function(mirulen_module target name)
  cmake_parse_arguments(M "" "" "LIBS" ${ARGN})
  add_library(${target} MODULE ${M_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY ${MIRULEN_INTERNAL})
endfunction()

# mirulen_load_on_use(TARGET LINKED LOADED): what a library links to reach a part that is a
# module: LINKED in a program, LOADED (which loads the module on first use) in a program with
# the property MIRULEN_LOAD_ON_USE.
function(mirulen_load_on_use target linked loaded)
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE $<IF:$<BOOL:$<TARGET_PROPERTY:MIRULEN_LOAD_ON_USE>>,${loaded},${linked}>)
endfunction()
