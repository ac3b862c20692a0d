# System libraries from Debian packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)

function(zelk_require_pkg target module)
  pkg_check_modules(${target} IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${target}_FOUND)
    message(FATAL_ERROR "${module} not found: run scripts/setup")
  endif()
endfunction()

zelk_require_pkg(ZELK_SQLITE sqlite3)
zelk_require_pkg(ZELK_GIT2 libgit2)
zelk_require_pkg(ZELK_CURL libcurl)
zelk_require_pkg(ZELK_RE2 re2)
zelk_require_pkg(ZELK_BROTLI_DEC libbrotlidec)
zelk_require_pkg(ZELK_BROTLI_ENC libbrotlienc)
zelk_require_pkg(ZELK_UTF8PROC libutf8proc)
zelk_require_pkg(ZELK_ONIG oniguruma)
zelk_require_pkg(ZELK_LIBSECRET libsecret-1)

add_library(zelk::sqlite ALIAS PkgConfig::ZELK_SQLITE)
add_library(zelk::git2 ALIAS PkgConfig::ZELK_GIT2)
add_library(zelk::curl ALIAS PkgConfig::ZELK_CURL)
add_library(zelk::re2 ALIAS PkgConfig::ZELK_RE2)
add_library(zelk::brotlidec ALIAS PkgConfig::ZELK_BROTLI_DEC)
add_library(zelk::brotlienc ALIAS PkgConfig::ZELK_BROTLI_ENC)
add_library(zelk::utf8proc ALIAS PkgConfig::ZELK_UTF8PROC)
add_library(zelk::onig ALIAS PkgConfig::ZELK_ONIG)
add_library(zelk::libsecret ALIAS PkgConfig::ZELK_LIBSECRET)

find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(Boost 1.81 REQUIRED)

find_library(ZELK_KEYUTILS_LIB keyutils)
find_path(ZELK_KEYUTILS_INCLUDE keyutils.h)
if(NOT ZELK_KEYUTILS_LIB OR NOT ZELK_KEYUTILS_INCLUDE)
  message(FATAL_ERROR "keyutils not found: run scripts/setup")
endif()
add_library(zelk::keyutils UNKNOWN IMPORTED GLOBAL)
set_target_properties(zelk::keyutils PROPERTIES
  IMPORTED_LOCATION "${ZELK_KEYUTILS_LIB}"
  INTERFACE_INCLUDE_DIRECTORIES "${ZELK_KEYUTILS_INCLUDE}")

find_library(ZELK_MIMALLOC_LIB NAMES mimalloc)
if(ZELK_USE_MIMALLOC AND NOT ZELK_MIMALLOC_LIB)
  message(FATAL_ERROR "mimalloc not found: run scripts/setup")
endif()

# The window: GTK 3 and WebKitGTK 4.1. Optional so that headless units build without them.
pkg_check_modules(ZELK_WEBKIT IMPORTED_TARGET GLOBAL gtk+-3.0 webkit2gtk-4.1)
