# The source core and the product objects it drives: application object, dispatch, states,
# identity, transfers, settings, device interface and dialogs, the unit store, and the composition
# root (app/: the product's application object, which puts them together).
file(GLOB TALVO_CORE_SOURCES CONFIGURE_DEPENDS
  ${TALVO_SOURCE}/twain/*.cpp
  ${TALVO_SOURCE}/core/*.cpp
  ${TALVO_SOURCE}/settings/*.cpp
  ${TALVO_SOURCE}/device/*.cpp
  ${TALVO_SOURCE}/ui/*.cpp
  ${TALVO_SOURCE}/framework/*.cpp
  ${TALVO_SOURCE}/config/*.cpp
  ${TALVO_SOURCE}/app/*.cpp)
talvo_portable_library(talvo_core SOURCES ${TALVO_CORE_SOURCES} LIBS talvo_image talvo_webservice talvo_ftp talvo_support talvo_platform)

if(TALVO_WINDOWS)
  # A TWAIN data source library: DS_Entry by name as ordinal 1, DoConfigurationThing as 999,
  # nothing else exported.
  function(talvo_data_source target output)
    add_library(${target} SHARED ${ARGN}
      ${TALVO_SOURCE}/core/win32/ds_entry.cpp
      ${TALVO_SOURCE}/config/win32/configuration_entry.cpp
      ${TALVO_SOURCE}/core/win32/pelvor.def)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${output} SUFFIX ".ds")
    target_include_directories(${target} PRIVATE ${TALVO_SOURCE})
    target_link_libraries(${target} PRIVATE talvo_core)
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--kill-at -Wl,--enable-stdcall-fixup)
  endfunction()

  talvo_data_source(pelvor pelvor ${TALVO_SOURCE}/app/win32/product_app.cpp)
  if(NOT TALVO_FUZZ)
    talvo_version_resource(pelvor pelvor.ds VFT_DLL "Talvo Document Scan TWAIN data source")
  endif()
endif()

# The folders of source/ include one way only, and only the core and the composition root know the
# application object (docs/architecture.md).
if(NOT TALVO_WINDOWS AND NOT TALVO_FUZZ AND NOT TALVO_SANITIZE)
  add_test(NAME layers COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/check-layers.py
           --source ${TALVO_SOURCE} --root-folders core,app)
endif()

if(TALVO_WINDOWS AND NOT TALVO_FUZZ)
  add_test(NAME static_checks_pelvor COMMAND ${CMAKE_SOURCE_DIR}/tools/check-pe.sh $<TARGET_FILE:pelvor>)
endif()

talvo_test(test_core NATIVE_ONLY
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/core/dispatch_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/unit/core/state_machine_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/unit/core/identity_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/unit/core/transfers_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/unit/core/nested_entry_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/unit/core/source_manager_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/unit/core/trace_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/unit/core/scan_dialog_host_test.cpp
  LIBS talvo_core)
