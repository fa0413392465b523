# The main scan dialog and the about box: the dialog's logic is portable (in talvo_core with the
# rest of source/ui), its window is the system's dialog on Windows; native tests of the logic over
# a recording window, and tests of the real dialog under Wine.
target_link_libraries(talvo_core PUBLIC talvo_resource_ids)
if(TALVO_WINDOWS)
  file(GLOB TALVO_SCAN_DIALOG_WIN32_SOURCES CONFIGURE_DEPENDS ${TALVO_SOURCE}/ui/win32/*.cpp)
  target_sources(talvo_core PRIVATE ${TALVO_SCAN_DIALOG_WIN32_SOURCES})
else()
  target_sources(talvo_core PRIVATE ${TALVO_SOURCE}/ui/portable/scan_dialog_window_portable.cpp)
endif()

# ---- Native tests of the dialog's logic, its paper and scale rules and restoring stored preferences
talvo_test(test_scan_dialog NATIVE_ONLY
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/ui/scan_dialog_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/unit/ui/scan_area_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/unit/ui/stored_preferences_test.cpp
  LIBS talvo_core)

# ---- The dialog end to end under wine64 -------------------------------------------------------
# acquire.exe enables the source with its dialog through the test source manager; the driver plays
# the user with window messages; units point at scanner simulators (message boxes need a display).
if(TALVO_WINDOWS AND NOT TALVO_FUZZ)
  add_executable(scan_dialog_driver ${CMAKE_SOURCE_DIR}/tests/win/ui/scan_dialog_driver.cpp)
  if(TALVO_RUN_TESTS)
    set(scan_dialog_pages ${CMAKE_BINARY_DIR}/fixtures/scan-dialog-pages)
    add_custom_command(
      OUTPUT ${scan_dialog_pages}/pages.json
      COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/fixtures/make_pages.py --out ${scan_dialog_pages}
              --dpi 200 --variants 1
      DEPENDS ${CMAKE_SOURCE_DIR}/tools/fixtures/make_pages.py
      COMMENT "Generating the page fixtures of the scan dialog tests"
      VERBATIM)
    add_custom_target(scan_dialog_pages ALL DEPENDS ${scan_dialog_pages}/pages.json)
    add_dependencies(scan_dialog_driver scan_dialog_pages pelvor test_dsm acquire language_libraries)
    add_test(NAME e2e_scan_dialog
             COMMAND xvfb-run -a /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/ui/scan_dialog_e2e.py
                     --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR} --pages ${scan_dialog_pages})
    # Real focus and keys in the dialog: nothing else may run beside it.
    set_tests_properties(e2e_scan_dialog PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
  endif()
endif()

# ---- The real window under Wine: template, icons, owner-drawn paper names, white panel, keys ----
talvo_test(test_scan_dialog_wine WINDOWS_ONLY DISPLAY
  SOURCES ${CMAKE_SOURCE_DIR}/tests/win/ui/scan_dialog_wine_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/win/config/dialog_driver.cpp
  LIBS talvo_core)
if(TARGET test_scan_dialog_wine)
  add_dependencies(test_scan_dialog_wine language_libraries)
  if(TALVO_RUN_TESTS)
    # Focus and keys of a real window: nothing else may run beside it.
    set_tests_properties(test_scan_dialog_wine PROPERTIES RUN_SERIAL TRUE ENVIRONMENT
      "TALVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;TALVO_NEEDS_DISPLAY=1;TALVO_WINE_LOCALE=en_US.UTF-8")
  endif()
endif()
