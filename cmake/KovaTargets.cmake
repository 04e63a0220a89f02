# Helpers that keep per-folder CMakeLists.txt files to a few lines.

set(KOVA_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(KOVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The code under test runs at -O1 so that the whole suite stays fast; the tests' and
  # benchmarks' own code compiles at -O0 (kova_test, kova_bench), which halves their compile
  # time. Line tables are all a sanitizer report needs and keep objects small.
  set(CMAKE_CXX_FLAGS_DEBUG "-g1 -O1")
  set(CMAKE_C_FLAGS_DEBUG "-g1 -O1")
  # Compressed line tables: the sanitized tree links a hundred large executables, and a fifth of
  # each is debug data; the sanitizers' symbolizer reads the compressed sections as they are.
  add_compile_options(-gz)
  add_link_options(-Wl,--compress-debug-sections=zlib)
  set(KOVA_HARNESS_OPTIONS -O0)
endif()

# kova_add_subdirs(<dir>): add every direct child folder of <dir> that has a CMakeLists.txt.
function(kova_add_subdirs dir)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      get_filename_component(name "${child}" NAME)
      if(NOT (dir STREQUAL "tests" AND name STREQUAL "support"))
        add_subdirectory("${child}")
      endif()
    endif()
  endforeach()
endfunction()

# kova_library(<target> [QT] [DEPS <libs...>] [EXCLUDE <files...>])
# A static library from every *.cpp of the current folder (not recursive).
function(kova_library target)
  cmake_parse_arguments(ARG "QT" "" "DEPS;EXCLUDE;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${ex}")
  endforeach()
  list(APPEND sources ${ARG_SOURCES})
  add_library(${target} STATIC ${sources})
  target_compile_options(${target} PRIVATE ${KOVA_WARNINGS})
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# kova_test(<area> [QT] [TIMEOUT <s>] [SHARDS <n>] [DEPS <libs...>])
# One GoogleTest executable per area from every *.cpp of the current folder.
# QT tests get a main that creates a headless QApplication and a fresh data folder.
# SHARDS splits a long executable into n test entries (GoogleTest sharding), so they run side
# by side and each stays well inside its timeout.
function(kova_test area)
  cmake_parse_arguments(ARG "QT" "TIMEOUT;SHARDS" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(target ${area}_tests)
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${KOVA_WARNINGS} ${KOVA_HARNESS_OPTIONS})
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_link_libraries(${target} PRIVATE kova_test_support_qt ${ARG_DEPS})
  else()
    target_link_libraries(${target} PRIVATE kova_test_support ${ARG_DEPS})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0;KOVA_BINARY=$<TARGET_FILE:kova>;KOVA_TOOL_BINARY=$<TARGET_FILE:kova-tool>;KOVA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${area} COMMAND ${target})
    set_tests_properties(${area} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}")
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name ${area}_${number}of${ARG_SHARDS})
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# kova_bench(<name> [DEPS <libs...>] [SOURCES <files...>])
function(kova_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  add_executable(bench_${name} ${ARG_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${KOVA_HARNESS_OPTIONS})
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark ${ARG_DEPS})
  # Helpers the benchmarks share live in bench/support/.
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
endfunction()
