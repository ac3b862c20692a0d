if(ZELK_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  find_package(benchmark QUIET)
  include(GoogleTest)
  # Debian builds cpp-httplib as a shared library with its feature macros in the .pc file:
  # the header alone does not link.
  pkg_check_modules(ZELK_HTTPLIB IMPORTED_TARGET GLOBAL cpp-httplib)
  if(ZELK_HTTPLIB_FOUND)
    add_library(zelk_httplib INTERFACE)
    target_link_libraries(zelk_httplib INTERFACE PkgConfig::ZELK_HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
    add_library(zelk::httplib ALIAS zelk_httplib)
  endif()
endif()

# zelk_add_test(name SOURCES a_test.cpp ... LIBS lib ... [LABELS l])
# One GoogleTest executable, its cases discovered by ctest.
function(zelk_add_test name)
  if(NOT ZELK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zelk::test_support GTest::gtest GTest::gmock GTest::gtest_main zelk_warnings)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}")
endfunction()
