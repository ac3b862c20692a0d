# ONNX Runtime's CPU build, unpacked by scripts/setup from a pinned npm tarball.
set(_ort "${ZELK_DEPS_DIR}/onnxruntime")
if(NOT EXISTS "${_ort}/lib/libonnxruntime.so" OR NOT EXISTS "${_ort}/include/onnxruntime_c_api.h")
  message(FATAL_ERROR "ONNX Runtime missing under ${_ort}: run scripts/setup")
endif()
# The library's SONAME is libonnxruntime.so.1; programs find it through the build RPATH.
if(NOT EXISTS "${_ort}/lib/libonnxruntime.so.1")
  file(CREATE_LINK libonnxruntime.so "${_ort}/lib/libonnxruntime.so.1" SYMBOLIC)
endif()
add_library(zelk::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(zelk::onnxruntime PROPERTIES
  IMPORTED_LOCATION "${_ort}/lib/libonnxruntime.so"
  IMPORTED_SONAME libonnxruntime.so.1
  INTERFACE_INCLUDE_DIRECTORIES "${_ort}/include")
set(ZELK_ONNXRUNTIME_LIB_DIR "${_ort}/lib" CACHE INTERNAL "")
