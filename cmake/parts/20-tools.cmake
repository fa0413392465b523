# Development tools: the test source manager and the acquire application (Windows builds).
if(TALVO_WINDOWS AND NOT TALVO_FUZZ)
  if(TALVO_WIN_ARCH STREQUAL "win64")
    set(TALVO_DSM_NAME TWAINDSM)
  else()
    set(TALVO_DSM_NAME TWAIN_32)
  endif()
  add_library(test_dsm SHARED ${CMAKE_SOURCE_DIR}/tools/test-dsm/test_dsm.cpp ${CMAKE_SOURCE_DIR}/tools/test-dsm/test_dsm.def)
  set_target_properties(test_dsm PROPERTIES PREFIX "" OUTPUT_NAME ${TALVO_DSM_NAME} SUFFIX ".DLL")
  target_include_directories(test_dsm PRIVATE ${TALVO_SOURCE})
  target_link_options(test_dsm PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
  # 32-bit applications load either manager: TWAIN_32.DLL (TWAIN 1.x) or TWAINDSM.DLL (TWAIN 2.x).
  if(TALVO_WIN_ARCH STREQUAL "win32")
    add_library(test_dsm_v2 SHARED ${CMAKE_SOURCE_DIR}/tools/test-dsm/test_dsm.cpp ${CMAKE_SOURCE_DIR}/tools/test-dsm/test_dsm.def)
    set_target_properties(test_dsm_v2 PROPERTIES PREFIX "" OUTPUT_NAME TWAINDSM SUFFIX ".DLL")
    target_include_directories(test_dsm_v2 PRIVATE ${TALVO_SOURCE})
    target_link_options(test_dsm_v2 PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
    add_dependencies(test_dsm test_dsm_v2)
  endif()

  add_executable(acquire ${CMAKE_SOURCE_DIR}/tools/acquire/acquire.cpp ${TALVO_SOURCE}/twain/twain_names.cpp
                         ${TALVO_SOURCE}/support/str_format.cpp)
  target_include_directories(acquire PRIVATE ${TALVO_SOURCE})
  target_link_libraries(acquire PRIVATE shell32 user32)

  # A test build of the source: the real core and entry point with a fake device.
  talvo_data_source(talvo_spine_source talvo-spine ${CMAKE_SOURCE_DIR}/tests/win/spine/spine_source.cpp)
  target_include_directories(talvo_spine_source PRIVATE ${CMAKE_SOURCE_DIR}/tests)

  talvo_test(test_spine_wine WINDOWS_ONLY FRESH_PREFIX
    SOURCES ${CMAKE_SOURCE_DIR}/tests/win/spine/spine_test.cpp
    LIBS shell32 user32)
  add_dependencies(test_spine_wine test_dsm talvo_spine_source pelvor)
endif()

# winerun.sh piped into a reader returns promptly (Wine's services never hold the pipe); acquire --help.
if(TALVO_RUN_TESTS AND TALVO_WINDOWS AND NOT TALVO_FUZZ)
  add_test(NAME winerun_pipe COMMAND ${CMAKE_SOURCE_DIR}/tests/win/tools/winerun_pipe_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(winerun_pipe PROPERTIES TIMEOUT 180)
endif()

# Wine links every prefix's desktop to the same home folder, so the tests that read the source's
# diagnostic log on the desktop take turns.
if(TALVO_RUN_TESTS AND TALVO_WINDOWS AND NOT TALVO_FUZZ)
  set_tests_properties(test_spine_wine PROPERTIES RESOURCE_LOCK wine_desktop_log)
endif()
