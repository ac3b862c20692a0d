# Warnings for our own targets only; third-party sources keep their defaults.
add_library(zelk_warnings INTERFACE)
target_compile_options(zelk_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wno-missing-field-initializers>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
# g++ 12 reports std::string concatenation in optimised builds as overlapping memcpy
# (a false positive fixed in g++ 13); only there is -Wrestrict switched off.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(zelk_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
