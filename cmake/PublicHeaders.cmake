# The public headers of the application, the engine and the player must not reach the FFmpeg or
# SDL headers, directly or through another header: the Qt windows include them. Each header is
# compiled alone with a folder of stand-ins first on the include path, in which every FFmpeg and
# SDL header stops the compiler with an error; the build fails when one is reached.

set(_poison ${CMAKE_BINARY_DIR}/header-poison)
if(NOT EXISTS ${_poison}/done)
  file(GLOB_RECURSE _ffmpeg RELATIVE ${QUILLON_AVCODEC_INCLUDE}
       ${QUILLON_AVCODEC_INCLUDE}/libav*/*.h ${QUILLON_AVCODEC_INCLUDE}/libsw*/*.h
       ${QUILLON_AVCODEC_INCLUDE}/libpostproc/*.h)
  foreach(_header ${_ffmpeg})
    file(WRITE ${_poison}/${_header} "#error \"${_header}: an FFmpeg header reached from a public header\"\n")
  endforeach()
  file(GLOB _sdl RELATIVE ${QUILLON_SDL2_INCLUDE} ${QUILLON_SDL2_INCLUDE}/*.h)
  foreach(_header ${_sdl})
    file(WRITE ${_poison}/SDL2/${_header} "#error \"SDL2/${_header}: an SDL header reached from a public header\"\n")
    file(WRITE ${_poison}/${_header} "#error \"${_header}: an SDL header reached from a public header\"\n")
  endforeach()
  file(WRITE ${_poison}/done "")
endif()

# quillon_public_headers(HEADER...): paths relative to src/.
function(quillon_public_headers)
  set(_sources)
  foreach(_header ${ARGN})
    string(MAKE_C_IDENTIFIER ${_header} _name)
    set(_source ${CMAKE_BINARY_DIR}/header-check/${_name}.cpp)
    file(CONFIGURE OUTPUT ${_source} CONTENT "#include \"${_header}\"\n")
    list(APPEND _sources ${_source})
  endforeach()
  add_library(quillon_public_headers OBJECT ${_sources})
  target_include_directories(quillon_public_headers BEFORE PRIVATE ${_poison})
  target_compile_options(quillon_public_headers PRIVATE ${QUILLON_WARNINGS})
  target_link_libraries(quillon_public_headers PRIVATE quillon_app quillon_player)
endfunction()
