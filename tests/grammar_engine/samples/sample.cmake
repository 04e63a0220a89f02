# Build of a small command-line tool
cmake_minimum_required(VERSION 3.20)
project(wordcount VERSION 1.2.0 LANGUAGES CXX)

option(WC_BUILD_TESTS "Build the unit tests" ON)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED TRUE)

find_package(Threads REQUIRED)
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(ICU IMPORTED_TARGET icu-uc)
endif()

file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*.cpp")
add_executable(wc ${sources})
target_link_libraries(wc PRIVATE Threads::Threads)
target_compile_definitions(wc PRIVATE WC_VERSION="${PROJECT_VERSION}")

function(wc_add_test name)
  add_executable(${name}_test tests/${name}.cpp)
  add_test(NAME ${name} COMMAND ${name}_test)
endfunction()

if(WC_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  enable_testing()
  foreach(t IN ITEMS count split)
    wc_add_test(${t})
  endforeach()
else()
  message(STATUS "Tests are off")
endif()

install(TARGETS wc RUNTIME DESTINATION bin)
