# FTP receiver: the server kit (CFtpServer) that scanners upload their pages into, its standalone
# program, tests, fuzz target and benchmark.
talvo_portable_library(talvo_ftp
  SOURCES
    ${TALVO_SOURCE}/net/ftp/ftp_account.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_address.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_command.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_connection.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_file_system.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_listing.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_path.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_server.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_session.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_session_data.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_session_login.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_session_paths.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_session_transfers.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_socket.cpp
    ${TALVO_SOURCE}/net/ftp/ftp_upload_rule.cpp
  LIBS talvo_support talvo_platform)
if(TALVO_WINDOWS)
  target_link_libraries(talvo_ftp PUBLIC ws2_32)
endif()

if(NOT TALVO_FUZZ)
  add_executable(ftp-receiver ${CMAKE_SOURCE_DIR}/tools/ftp-receiver/main.cpp)
  target_link_libraries(ftp-receiver PRIVATE talvo_ftp)
endif()

set(TALVO_FTP_TESTS ${CMAKE_SOURCE_DIR}/tests/unit/net/ftp)
talvo_test(test_ftp_protocol
  SOURCES
    ${TALVO_FTP_TESTS}/ftp_command_test.cpp
    ${TALVO_FTP_TESTS}/ftp_path_test.cpp
    ${TALVO_FTP_TESTS}/ftp_address_test.cpp
    ${TALVO_FTP_TESTS}/ftp_listing_test.cpp
  LIBS talvo_ftp)
talvo_test(test_ftp_server
  SOURCES
    ${TALVO_FTP_TESTS}/ftp_test_client.cpp
    ${TALVO_FTP_TESTS}/ftp_server_test.cpp
    ${TALVO_FTP_TESTS}/ftp_files_test.cpp
    ${TALVO_FTP_TESTS}/ftp_rules_test.cpp
  LIBS talvo_ftp
  TIMEOUT 300)

talvo_fuzz(fuzz_ftp_session SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ftp_session_fuzz.cpp LIBS talvo_ftp)
if(TALVO_FUZZ)
  # New inputs go to the build folder; the seeds in the source tree are only read.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/ftp_session)
  add_test(NAME fuzz_ftp_session
           COMMAND fuzz_ftp_session -max_total_time=30 -max_len=512 -rss_limit_mb=2048
                   ${CMAKE_BINARY_DIR}/fuzz-corpus/ftp_session ${CMAKE_SOURCE_DIR}/fuzz/ftp_corpus)
  set_tests_properties(fuzz_ftp_session PROPERTIES TIMEOUT 120)
endif()

# Real clients (Python ftplib, curl, lftp) and hostile clients against ftp-receiver: natively, and in the
# win64 build against ftp-receiver.exe running under Wine.
find_program(TALVO_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT TALVO_SYSTEM_PYTHON)
  find_program(TALVO_SYSTEM_PYTHON NAMES python3)
endif()
if(TALVO_RUN_TESTS AND NOT TALVO_FUZZ AND TALVO_SYSTEM_PYTHON)
  if(TALVO_WINDOWS)
    set(ftp_runner ${CMAKE_SOURCE_DIR}/tools/wine/winerun.sh)
    set(ftp_mode wine)
  else()
    set(ftp_runner "")
    set(ftp_mode native)
  endif()
  foreach(suite clients hostile)
    add_test(NAME ftp_${suite}
             COMMAND ${TALVO_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tests/ftp/test_${suite}.py
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(ftp_${suite} PROPERTIES TIMEOUT 600
      ENVIRONMENT "FTP_RECEIVER=$<TARGET_FILE:ftp-receiver>;FTP_RECEIVER_RUNNER=${ftp_runner};FTP_RECEIVER_MODE=${ftp_mode};TALVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;FTP_TEST_TMP=${CMAKE_BINARY_DIR}/ftp-test-tmp")
  endforeach()
endif()

# Upload times into ftp-receiver and into pyftpdlib, side by side (native): bench_ftp with a 50 MB file,
# bench_ftp_pages with page-sized files over many rounds, where a stall stands out. Both fail on a stall.
if(NOT TALVO_WINDOWS AND NOT TALVO_FUZZ)
  add_custom_target(bench_ftp
    COMMAND ${TALVO_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/bench/ftp_upload_bench.py --receiver $<TARGET_FILE:ftp-receiver>
    DEPENDS ftp-receiver
    USES_TERMINAL)
  add_custom_target(bench_ftp_pages
    COMMAND ${TALVO_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/bench/ftp_upload_bench.py --receiver $<TARGET_FILE:ftp-receiver>
            --size-mb 1 5 25 --rounds 30 --min-ratio 0
    DEPENDS ftp-receiver
    USES_TERMINAL)
endif()
