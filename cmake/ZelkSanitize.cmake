# Sanitizer and fuzzing builds (the sanitize preset, clang 19).
# ZELK_SANITIZE instruments everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# stopping at the first report. ZELK_FUZZ adds libFuzzer's coverage instrumentation to every
# library and builds the fuzz targets, each linked with libFuzzer's own main.
option(ZELK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZELK_FUZZ "Build the libFuzzer targets (needs clang and ZELK_SANITIZE)" OFF)

if(ZELK_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZELK_FUZZ needs clang (the sanitize preset uses clang-19)")
endif()

if(ZELK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(ZELK_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

if(ZELK_FUZZ)
  add_custom_target(fuzz_all)
  set_property(GLOBAL PROPERTY ZELK_FUZZ_MANIFEST "")
endif()

# zelk_add_fuzz_target(name SOURCES fuzz.cpp ... LIBS lib ... CORPUS dir)
# One libFuzzer executable in <build>/fuzz/, with its seed corpus (a folder in the source tree,
# relative to the calling CMakeLists.txt). scripts/fuzz runs every target listed in
# <build>/fuzz/targets.txt for a bounded time.
function(zelk_add_fuzz_target name)
  if(NOT ZELK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    message(FATAL_ERROR "zelk_add_fuzz_target(${name}): CORPUS is required")
  endif()
  get_filename_component(_corpus "${F_CORPUS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT IS_DIRECTORY "${_corpus}")
    message(FATAL_ERROR "zelk_add_fuzz_target(${name}): no corpus folder ${_corpus}")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} zelk::test_support zelk_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  add_dependencies(fuzz_all ${name})
  set_property(GLOBAL APPEND PROPERTY ZELK_FUZZ_MANIFEST "${name}\t${_corpus}")
  # The seed corpus (with every kept reproducer) also runs once among the sanitized tests.
  if(ZELK_BUILD_TESTS)
    add_test(NAME fuzz_corpus.${name} COMMAND ${name} -runs=0 "${_corpus}")
    set_tests_properties(fuzz_corpus.${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()

# Called once at the end of the top-level CMakeLists.txt.
function(zelk_write_fuzz_manifest)
  if(NOT ZELK_FUZZ)
    return()
  endif()
  get_property(_entries GLOBAL PROPERTY ZELK_FUZZ_MANIFEST)
  list(JOIN _entries "\n" _text)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz/targets.txt" CONTENT "${_text}\n")
endfunction()
