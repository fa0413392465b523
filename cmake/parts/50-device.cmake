# The scanner device: the unit session (exclusive per unit, reachability, attributes, feeder
# status) and the job template; native tests, a test against the scanner simulator (natively and
# under wine64), and the session end to end under Wine through the test source manager.
target_link_libraries(talvo_core PUBLIC talvo_reachability)
if(TALVO_WINDOWS)
  target_sources(talvo_core PRIVATE ${TALVO_SOURCE}/device/win32/unit_dialog_win32.cpp)
else()
  target_sources(talvo_core PRIVATE ${TALVO_SOURCE}/device/portable/unit_dialog_portable.cpp)
endif()

set(TALVO_DEVICE_TESTS ${CMAKE_SOURCE_DIR}/tests/unit/device)
# The job template read back by Python's XML parser and the simulator's template check, the
# attributes from canned answers, the session through the entry point over the portable platform,
# and the received image: which file is loaded, how it is served and written.
talvo_test(test_device_session NATIVE_ONLY
  SOURCES ${TALVO_DEVICE_TESTS}/job_template_test.cpp
          ${TALVO_DEVICE_TESTS}/scanner_attributes_test.cpp
          ${TALVO_DEVICE_TESTS}/device_session_test.cpp
          ${TALVO_DEVICE_TESTS}/received_image_test.cpp
  LIBS talvo_core)

# The scan job against the scanner simulator: pages by FTP and through the shared folder, and
# the scanner's and the network's faults.
if(TALVO_RUN_TESTS AND NOT TALVO_WINDOWS AND NOT TALVO_FUZZ AND NOT TALVO_SANITIZE)
  talvo_test(test_scan_job NATIVE_ONLY
    SOURCES ${TALVO_DEVICE_TESTS}/scan_job_test.cpp
    LIBS talvo_core
    ENV "TALVO_SIM_PAGES=${CMAKE_BINARY_DIR}/fixtures/pages"
    TIMEOUT 300)
  add_dependencies(test_scan_job scanner_sim_pages)
endif()

# The device against the scanner simulator: attributes over the management service and job
# templates the simulated scanner accepts (natively, and under wine64 in the win64 build).
if(TALVO_RUN_TESTS AND NOT TALVO_FUZZ AND EXISTS ${CMAKE_SOURCE_DIR}/tools/scanner-sim/scanner_sim.py)
  add_executable(test_device_simulator ${CMAKE_SOURCE_DIR}/tests/win/device/device_simulator_test.cpp)
  target_link_libraries(test_device_simulator PRIVATE talvo_core GTest::gtest_main GTest::gtest)
  target_include_directories(test_device_simulator PRIVATE ${TALVO_SOURCE} ${CMAKE_SOURCE_DIR}/tests)
  if(NOT TALVO_WINDOWS)
    target_link_libraries(test_device_simulator PRIVATE Threads::Threads)
  endif()
  set(with_sims /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/net/with_simulators.py --source ${CMAKE_SOURCE_DIR})
  if(TALVO_WINDOWS)
    add_test(NAME test_device_simulator COMMAND ${with_sims} --wine --
             ${CMAKE_SOURCE_DIR}/tools/wine/winerun.sh $<TARGET_FILE:test_device_simulator>)
    set_tests_properties(test_device_simulator PROPERTIES ENVIRONMENT "TALVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
  else()
    add_test(NAME test_device_simulator COMMAND ${with_sims} -- $<TARGET_FILE:test_device_simulator>)
  endif()
  set_tests_properties(test_device_simulator PROPERTIES TIMEOUT 180)
endif()

# The named mutex over the real system calls.
talvo_test(test_named_mutex_wine WINDOWS_ONLY
  SOURCES ${CMAKE_SOURCE_DIR}/tests/win/device/named_mutex_wine_test.cpp
  LIBS talvo_platform)

# The session end to end under Wine: pelvor.ds and numbered copies, units pointing at simulators,
# a probe application through the test source manager (message boxes need a display).
if(TALVO_WINDOWS AND NOT TALVO_FUZZ)
  add_executable(session_probe ${CMAKE_SOURCE_DIR}/tests/win/device/session_probe.cpp ${TALVO_SOURCE}/twain/twain_names.cpp
                               ${TALVO_SOURCE}/support/str_format.cpp)
  target_include_directories(session_probe PRIVATE ${TALVO_SOURCE})
  target_link_libraries(session_probe PRIVATE shell32 user32)
  add_dependencies(session_probe pelvor test_dsm language_libraries)
  if(TALVO_RUN_TESTS)
    add_test(NAME e2e_device_session
             COMMAND xvfb-run -a /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/device/session_e2e.py
                     --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR})
    set_tests_properties(e2e_device_session PROPERTIES TIMEOUT 900)
  endif()
endif()
