# Builds the front end into OUT_DIR (cmake -DUI_DIR=... -DOUT_DIR=... -P build_ui.cmake).
# The output goes into the build tree so that several build directories never race on
# the same dist/.
if(NOT EXISTS "${UI_DIR}/node_modules/.bin/vite")
  message(FATAL_ERROR "the front end's npm packages are missing in ${UI_DIR}/node_modules: run scripts/setup")
endif()
find_program(NPM npm REQUIRED)
execute_process(
  COMMAND "${NPM}" run build --silent -- --outDir "${OUT_DIR}" --emptyOutDir --manifest --logLevel warn
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the front-end build failed (npm run build in ${UI_DIR})")
endif()
file(TOUCH "${OUT_DIR}/.built")
