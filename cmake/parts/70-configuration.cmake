# The configuration side and the progress indicator: shared folder discovery (portable, with its
# tests and fuzz target), the Windows dialogs of the unit list and unit settings in the core of every
# data source, the configuration program TalvoTwainConfig.exe, and their tests under Wine.

talvo_portable_library(talvo_shares SOURCES ${TALVO_SOURCE}/net/net_share.cpp LIBS talvo_support talvo_platform)

if(TALVO_WINDOWS)
  # The dialog framework and the configuration dialogs are Windows only. Every data source compiles
  # the configuration entry itself (talvo_data_source); the rest joins the core.
  file(GLOB TALVO_CONFIG_UI_SOURCES CONFIGURE_DEPENDS
    ${TALVO_SOURCE}/framework/win32/*.cpp
    ${TALVO_SOURCE}/config/win32/*.cpp)
  list(FILTER TALVO_CONFIG_UI_SOURCES EXCLUDE REGEX "/configuration_entry\\.cpp$")
  target_sources(talvo_core PRIVATE ${TALVO_CONFIG_UI_SOURCES})
  target_link_libraries(talvo_core PUBLIC talvo_shares talvo_reachability talvo_resource_ids)
  # The progress window (a common control) and the dialogs' painting.
  target_link_libraries(talvo_platform PUBLIC comctl32 gdi32)
endif()

# ---- Native tests ------------------------------------------------------------------------------
set(TALVO_CONFIG_UNIT_TESTS ${CMAKE_SOURCE_DIR}/tests/unit)
talvo_test(test_share_listing
  SOURCES ${TALVO_CONFIG_UNIT_TESTS}/net/net_share_test.cpp
  LIBS talvo_shares)
if(TARGET test_share_listing)
  target_compile_definitions(test_share_listing PRIVATE
    TALVO_SHARE_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/shares")
endif()
talvo_test(test_child_process NATIVE_ONLY
  SOURCES ${TALVO_CONFIG_UNIT_TESTS}/platform/child_process_test.cpp
  LIBS talvo_shares)
talvo_test(test_configuration NATIVE_ONLY
  SOURCES ${TALVO_CONFIG_UNIT_TESTS}/config/config_logic_test.cpp
          ${TALVO_CONFIG_UNIT_TESTS}/ui/indicator_test.cpp
  LIBS talvo_core)

# ---- Fuzz target of the share listing parser ---------------------------------------------------
talvo_fuzz(fuzz_share_listing SOURCES ${CMAKE_SOURCE_DIR}/fuzz/share_listing_fuzz.cpp LIBS talvo_shares)
if(TALVO_FUZZ)
  # New inputs go to the build folder; the fixtures of the parser tests are the seeds.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/share_listing)
  add_test(NAME fuzz_share_listing
           COMMAND fuzz_share_listing -max_total_time=30 -max_len=4096 -rss_limit_mb=2048
                   -dict=${CMAKE_SOURCE_DIR}/fuzz/share_listing.dict
                   ${CMAKE_BINARY_DIR}/fuzz-corpus/share_listing ${CMAKE_SOURCE_DIR}/tests/fixtures/shares)
  set_tests_properties(fuzz_share_listing PROPERTIES TIMEOUT 120)
endif()

if(TALVO_WINDOWS AND NOT TALVO_FUZZ)
  # ---- The configuration program ---------------------------------------------------------------
  # It imports DoConfigurationThing from pelvor.ds by ordinal 999 at load time, through an import
  # library made from a definition without names.
  if(TALVO_WIN_ARCH STREQUAL "win32")
    set(config_entry_symbol "DoConfigurationThing@4")
  else()
    set(config_entry_symbol "DoConfigurationThing")
  endif()
  set(launcher_def ${CMAKE_BINARY_DIR}/generated/pelvor_ordinals.def)
  file(WRITE ${launcher_def} "LIBRARY \"pelvor.ds\"\nEXPORTS\n  ${config_entry_symbol} @999 NONAME\n")
  set(launcher_implib ${CMAKE_BINARY_DIR}/lib/libpelvor_ordinals.a)
  get_filename_component(mingw_bin ${CMAKE_C_COMPILER} DIRECTORY)
  find_program(TALVO_DLLTOOL NAMES ${TALVO_MINGW_TRIPLE}-dlltool HINTS ${mingw_bin} REQUIRED)
  add_custom_command(OUTPUT ${launcher_implib}
    COMMAND ${TALVO_DLLTOOL} -d ${launcher_def} -l ${launcher_implib}
    DEPENDS ${launcher_def}
    COMMENT "Import library of pelvor.ds by ordinal"
    VERBATIM)
  add_custom_target(pelvor_ordinals DEPENDS ${launcher_implib})

  add_executable(TalvoTwainConfig WIN32 ${CMAKE_SOURCE_DIR}/launcher/main.cpp)
  add_dependencies(TalvoTwainConfig pelvor_ordinals pelvor)
  target_link_libraries(TalvoTwainConfig PRIVATE ${launcher_implib})
  talvo_version_resource(TalvoTwainConfig TalvoTwainConfig.exe VFT_APP "Talvo Document Scan scanner configuration")

  add_test(NAME static_checks_launcher
           COMMAND ${CMAKE_SOURCE_DIR}/tests/win/config/check_launcher_pe.sh $<TARGET_FILE:TalvoTwainConfig>)

  # ---- Dialogs, indicator and launcher under Wine -----------------------------------------------
  # A stand-in for the system's net.exe that prints a fixture listing (Wine's has no share listing).
  add_executable(net_standin ${CMAKE_SOURCE_DIR}/tests/win/config/net_standin.cpp)
  set_target_properties(net_standin PROPERTIES OUTPUT_NAME net-standin)

  set(config_tests ${CMAKE_SOURCE_DIR}/tests/win/config)
  add_executable(test_config_dialogs
    ${config_tests}/dialog_driver.cpp
    ${config_tests}/config_wine_main.cpp
    ${config_tests}/unit_list_wine_test.cpp
    ${config_tests}/unit_settings_wine_test.cpp
    ${config_tests}/delivery_dialogs_wine_test.cpp
    ${config_tests}/launcher_wine_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/win/ui/indicator_wine_test.cpp)
  target_include_directories(test_config_dialogs PRIVATE ${TALVO_SOURCE} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_config_dialogs PRIVATE talvo_core GTest::gtest)
  add_dependencies(test_config_dialogs language_libraries net_standin pelvor TalvoTwainConfig)

  if(TALVO_RUN_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/tools/scanner-sim/scanner_sim.py)
    # A Wine prefix of its own (the test replaces net.exe in it), made anew for every run.
    set(prefix ${CMAKE_BINARY_DIR}/prefix-test_config_dialogs)
    add_test(NAME test_config_dialogs_fresh_prefix COMMAND ${CMAKE_SOURCE_DIR}/tools/wine/winerun.sh --new-prefix)
    set_tests_properties(test_config_dialogs_fresh_prefix PROPERTIES FIXTURES_SETUP config_dialogs_prefix
      ENVIRONMENT "TALVO_WINEPREFIX=${prefix}" TIMEOUT 300)
    add_test(NAME test_config_dialogs
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/net/with_simulators.py
                     --source ${CMAKE_SOURCE_DIR} --wine --
                     ${CMAKE_SOURCE_DIR}/tools/wine/winerun.sh $<TARGET_FILE:test_config_dialogs>
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(test_config_dialogs PROPERTIES
      FIXTURES_REQUIRED config_dialogs_prefix
      # The stand-in net.exe in the system folder runs instead of Wine's own.
      ENVIRONMENT "TALVO_WINEPREFIX=${prefix};TALVO_NEEDS_DISPLAY=1;TALVO_WINE_LOCALE=en_US.UTF-8;TALVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};WINEDLLOVERRIDES=twain_32,twaindsm,net.exe=n,b"
      TIMEOUT 900
      # Real keyboard input and the foreground window: nothing else may run beside it.
      RUN_SERIAL TRUE)
  endif()

  # ---- Screenshots of the dialogs (docs/screenshots), on demand --------------------------------
  add_executable(dialog_screenshots ${CMAKE_SOURCE_DIR}/tools/screenshots/dialog_screenshots.cpp)
  target_include_directories(dialog_screenshots PRIVATE ${TALVO_SOURCE})
  target_link_libraries(dialog_screenshots PRIVATE talvo_core)
  add_dependencies(dialog_screenshots language_libraries net_standin)
  add_custom_target(screenshots
    COMMAND ${CMAKE_SOURCE_DIR}/tools/screenshots/render.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/docs/screenshots
    DEPENDS dialog_screenshots
    USES_TERMINAL)
  # What this build draws matches the documentation, pixel for pixel (each build, so the 32-bit
  # dialogs are seen too). After changing a dialog, render the screenshots anew.
  if(TALVO_RUN_TESTS)
    add_test(NAME screenshots_match_docs COMMAND ${CMAKE_SOURCE_DIR}/tools/screenshots/check.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(screenshots_match_docs PROPERTIES TIMEOUT 600)
  endif()
endif()
