# tree-sitter core and the seven grammars, compiled from the npm-delivered sources in deps/.
set(ZELK_DEPS_DIR "${PROJECT_SOURCE_DIR}/deps" CACHE PATH "Folder where scripts/setup installs native sources")
set(_nm "${ZELK_DEPS_DIR}/node_modules")
set(_ts_core "${_nm}/tree-sitter/vendor/tree-sitter/lib")

set(_ts_grammars
  "typescript|${_nm}/tree-sitter-typescript/typescript/src"
  "tsx|${_nm}/tree-sitter-typescript/tsx/src"
  "javascript|${_nm}/tree-sitter-javascript/src"
  "rust|${_nm}/tree-sitter-rust/src"
  "python|${_nm}/tree-sitter-python/src"
  "go|${_nm}/tree-sitter-go/src"
  "sql|${_nm}/@derekstride/tree-sitter-sql/src")

if(NOT EXISTS "${_ts_core}/src/lib.c")
  message(FATAL_ERROR "tree-sitter sources missing under ${_nm}: run scripts/setup")
endif()

add_library(zelk_tree_sitter STATIC "${_ts_core}/src/lib.c")
target_include_directories(zelk_tree_sitter SYSTEM PUBLIC "${_ts_core}/include" "${CMAKE_CURRENT_LIST_DIR}/include")
target_include_directories(zelk_tree_sitter PRIVATE "${_ts_core}/src" "${_ts_core}/src/wasm")
set_target_properties(zelk_tree_sitter PROPERTIES C_STANDARD 11)
target_compile_definitions(zelk_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
target_compile_options(zelk_tree_sitter PRIVATE -w)
# The core calls each grammar's external scanner through a prototyped pointer while the
# grammars define those functions without a prototype: UBSan's function check (clang)
# reports every call. Upstream code, so that one check is off for these sources only.
if(ZELK_SANITIZE AND CMAKE_C_COMPILER_ID STREQUAL "Clang")
  target_compile_options(zelk_tree_sitter PRIVATE -fno-sanitize=function)
endif()

foreach(entry IN LISTS _ts_grammars)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 dir)
  if(NOT EXISTS "${dir}/parser.c")
    message(FATAL_ERROR "tree-sitter grammar '${name}' missing at ${dir}: run scripts/setup")
  endif()
  set(srcs "${dir}/parser.c")
  if(EXISTS "${dir}/scanner.c")
    list(APPEND srcs "${dir}/scanner.c")
  endif()
  # One object library per grammar so the huge generated parsers compile in parallel.
  add_library(zelk_ts_${name} OBJECT ${srcs})
  target_include_directories(zelk_ts_${name} PRIVATE "${dir}")
  set_target_properties(zelk_ts_${name} PROPERTIES C_STANDARD 11)
  target_compile_options(zelk_ts_${name} PRIVATE -w -O1)
  target_sources(zelk_tree_sitter PRIVATE $<TARGET_OBJECTS:zelk_ts_${name}>)
endforeach()
add_library(zelk::tree_sitter ALIAS zelk_tree_sitter)
