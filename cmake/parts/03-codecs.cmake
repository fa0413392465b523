# TIFF and JPEG codecs (libtiff, libjpeg-turbo, zlib) as one interface target, talvo_codecs.
# Native builds use Debian's libraries; Windows builds link static libraries built from Debian's
# source packages by tools/build-codecs.sh.
add_library(talvo_codecs INTERFACE)
if(NOT TALVO_WINDOWS)
  find_package(TIFF REQUIRED)
  find_package(JPEG REQUIRED)
  find_package(ZLIB REQUIRED)
  target_link_libraries(talvo_codecs INTERFACE TIFF::TIFF JPEG::JPEG ZLIB::ZLIB)
else()
  # Built once per build folder at configure time (the script does nothing when its stamp says the
  # prefix is complete); a change of the script configures again and rebuilds them.
  set(TALVO_CODECS_PREFIX ${CMAKE_BINARY_DIR}/codecs)
  set(codecs_log ${CMAKE_BINARY_DIR}/codecs.log)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/build-codecs.sh)
  message(STATUS "Codecs: libtiff and libjpeg-turbo for ${TALVO_WIN_ARCH} in ${TALVO_CODECS_PREFIX}")
  execute_process(
    COMMAND ${CMAKE_SOURCE_DIR}/tools/build-codecs.sh ${TALVO_WIN_ARCH} ${TALVO_CODECS_PREFIX}
    RESULT_VARIABLE codecs_result
    OUTPUT_FILE ${codecs_log} ERROR_FILE ${codecs_log})
  if(NOT codecs_result EQUAL 0)
    file(STRINGS ${codecs_log} codecs_lines)
    list(LENGTH codecs_lines n)
    if(n GREATER 100)
      math(EXPR first "${n} - 100")
      list(SUBLIST codecs_lines ${first} -1 codecs_lines)
    endif()
    list(JOIN codecs_lines "\n" codecs_tail)
    message(FATAL_ERROR "tools/build-codecs.sh failed (${codecs_result}); end of ${codecs_log}:\n${codecs_tail}")
  endif()

  # Static libraries, linked in dependency order; zlib is Debian's static libz.a (the linker would
  # prefer the import library libz.dll.a beside it).
  set(zlib_static /usr/${TALVO_MINGW_TRIPLE}/lib/libz.a)
  foreach(lib ${TALVO_CODECS_PREFIX}/lib/libtiff.a ${TALVO_CODECS_PREFIX}/lib/libjpeg.a ${zlib_static})
    if(NOT EXISTS ${lib})
      message(FATAL_ERROR "Codecs: ${lib} is missing")
    endif()
  endforeach()
  target_include_directories(talvo_codecs INTERFACE ${TALVO_CODECS_PREFIX}/include)
  target_link_libraries(talvo_codecs INTERFACE
    ${TALVO_CODECS_PREFIX}/lib/libtiff.a ${TALVO_CODECS_PREFIX}/lib/libjpeg.a ${zlib_static})
endif()
