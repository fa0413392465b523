# Language resource libraries: pelvorENU.dll, pelvorDEU.dll and pelvorLOC.dll (English, the last-resort
# fallback). Resource-only DLLs beside pelvor.ds holding every text, dialog template and icon.

set(TALVO_LANG_DIR ${CMAKE_SOURCE_DIR}/resources/lang)

# The resource ids for C++ code: target_link_libraries(x PRIVATE talvo_resource_ids).
add_library(talvo_resource_ids INTERFACE)
target_include_directories(talvo_resource_ids INTERFACE ${TALVO_LANG_DIR})

if(TALVO_WINDOWS AND NOT TALVO_FUZZ)
  find_program(TALVO_PYTHON3 NAMES python3 HINTS /usr/bin REQUIRED)

  # Icons are drawn at build time (tools/icons/make_icons.py, standard library only).
  set(icon_dir ${CMAKE_BINARY_DIR}/resources/icons)
  set(icon_stamp ${icon_dir}/icons.stamp)
  add_custom_command(OUTPUT ${icon_stamp}
    COMMAND ${TALVO_PYTHON3} ${CMAKE_SOURCE_DIR}/tools/icons/make_icons.py ${icon_dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${icon_stamp}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/icons/make_icons.py
    COMMENT "Drawing the icons of the language libraries"
    VERBATIM)

  file(GLOB_RECURSE lang_inputs CONFIGURE_DEPENDS ${TALVO_LANG_DIR}/*.rc ${TALVO_LANG_DIR}/*.h)
  set(lang_linker_script ${TALVO_LANG_DIR}/resource_dll.ld)
  set(lang_dlls)
  foreach(code ENU DEU LOC)
    set(object ${CMAKE_BINARY_DIR}/resources/pelvor${code}.res.o)
    set(dll ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/pelvor${code}.dll)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_RC_COMPILER}
              --preprocessor=${CMAKE_C_COMPILER} --preprocessor-arg=-E --preprocessor-arg=-xc
              --preprocessor-arg=-DRC_INVOKED
              -I ${TALVO_LANG_DIR} -I ${icon_dir} -I ${TALVO_GENERATED_DIR}
              -O coff -i ${TALVO_LANG_DIR}/pelvor${code}.rc -o ${object}
      DEPENDS ${lang_inputs} ${icon_stamp} ${TALVO_VERSION_RC_HEADER}
      COMMENT "Compiling the resources of pelvor${code}.dll"
      VERBATIM)
    # No code, no entry point, no imports: the image holds the resource section alone.
    add_custom_command(OUTPUT ${dll}
      COMMAND ${CMAKE_C_COMPILER} -shared -nostdlib -nostartfiles -s
              -Wl,-e,0 -Wl,-T,${lang_linker_script} -Wl,--subsystem,windows -Wl,--no-insert-timestamp
              -o ${dll} ${object}
      DEPENDS ${object} ${lang_linker_script}
      COMMENT "Linking pelvor${code}.dll"
      VERBATIM)
    list(APPEND lang_dlls ${dll})
  endforeach()
  add_custom_target(language_libraries ALL DEPENDS ${lang_dlls})

  # Static checks of the images, in both Windows builds.
  foreach(dll ${lang_dlls})
    get_filename_component(dll_name ${dll} NAME_WE)
    add_test(NAME static_checks_${dll_name}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/win/resources/check_resource_dll.sh ${dll})
  endforeach()

  talvo_test(test_language_resources WINDOWS_ONLY DISPLAY
    SOURCES ${CMAKE_SOURCE_DIR}/tests/win/resources/language_resources_test.cpp
    LIBS talvo_resource_ids user32 gdi32 comctl32)
  if(TARGET test_language_resources)
    add_dependencies(test_language_resources language_libraries)
  endif()
endif()

# Creating real dialogs while other Wine programs start in the same prefix hung once in a parallel
# run; the dialog test runs alone.
if(TALVO_RUN_TESTS AND TALVO_WINDOWS AND NOT TALVO_FUZZ)
  set_tests_properties(test_language_resources PROPERTIES RUN_SERIAL TRUE)
endif()
