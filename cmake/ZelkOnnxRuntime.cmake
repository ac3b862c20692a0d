# ONNX Runtime's CPU build, unpacked by scripts/setup from a pinned npm tarball.
set(_ort "${ZELK_DEPS_DIR}/onnxruntime")
if(NOT EXISTS "${_ort}/lib/libonnxruntime.so" OR NOT EXISTS "${_ort}/include/onnxruntime_c_api.h")
  message(FATAL_ERROR "ONNX Runtime missing under ${_ort}: run scripts/setup")
endif()
add_library(zelk::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(zelk::onnxruntime PROPERTIES
  IMPORTED_LOCATION "${_ort}/lib/libonnxruntime.so"
  IMPORTED_NO_SONAME TRUE
  INTERFACE_INCLUDE_DIRECTORIES "${_ort}/include")
set(ZELK_ONNXRUNTIME_LIB_DIR "${_ort}/lib" CACHE INTERNAL "")
