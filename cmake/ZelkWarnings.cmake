# Warnings for our own targets only; third-party sources keep their defaults.
add_library(zelk_warnings INTERFACE)
target_compile_options(zelk_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wno-missing-field-initializers>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
