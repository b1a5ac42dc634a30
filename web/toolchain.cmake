# The Emscripten toolchain of the emcc on PATH (Debian's emscripten package, or
# an emsdk): its own toolchain file, found from where emcc really lives.
if(NOT KIROLANE_EMSCRIPTEN_ROOT)
  find_program(kirolane_emcc emcc)
  if(NOT kirolane_emcc)
    message(FATAL_ERROR "emcc not found: install Debian's emscripten package (or an emsdk)")
  endif()
  file(REAL_PATH "${kirolane_emcc}" kirolane_emcc_real)
  get_filename_component(KIROLANE_EMSCRIPTEN_ROOT "${kirolane_emcc_real}" DIRECTORY)
  set(KIROLANE_EMSCRIPTEN_ROOT "${KIROLANE_EMSCRIPTEN_ROOT}" CACHE PATH "Emscripten's folder")
endif()
include("${KIROLANE_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
