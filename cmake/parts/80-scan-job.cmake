# The scan job end to end under wine64: pelvor.ds with its language libraries and request
# templates in a Wine prefix, units pointing at scanner simulators, acquire.exe through the test
# source manager (message boxes need a display: xvfb-run). And the page-latency benchmark.
if(TALVO_WINDOWS AND NOT TALVO_FUZZ AND TALVO_RUN_TESTS)
  # Pages of every kind at 200 dpi (the lowest resolution the source offers), three variants so
  # that the pages of a job differ.
  set(scan_pages ${CMAKE_BINARY_DIR}/fixtures/scan-pages)
  add_custom_command(
    OUTPUT ${scan_pages}/pages.json
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/fixtures/make_pages.py --out ${scan_pages}
            --dpi 200 --variants 3
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/fixtures/make_pages.py
    COMMENT "Generating the page fixtures of the scan job tests"
    VERBATIM)
  add_custom_target(scan_pages ALL DEPENDS ${scan_pages}/pages.json)

  add_test(NAME e2e_scan
           COMMAND xvfb-run -a /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/scan/scan_e2e.py
                   --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR} --pages ${scan_pages})
  # The suite has a prefix, a home folder (with the desktop log) and a display of its own, so it
  # runs beside the other tests; it is the longest, so it starts first.
  set_tests_properties(e2e_scan PROPERTIES TIMEOUT 1800 COST 1000)

  # The FTP receiver against idle-connection floods, a stray upload and the job account tried
  # around its home; scan_e2e's environment in a folder of its own, so it runs beside e2e_scan.
  add_test(NAME e2e_receiver
           COMMAND xvfb-run -a /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/scan/receiver_e2e.py
                   --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR} --pages ${scan_pages})
  set_tests_properties(e2e_receiver PROPERTIES TIMEOUT 900 COST 500)

  # A3 600 dpi colour pages (about 200 MB of bitmap each) held by the application: a 64-bit host
  # gets them all; a 32-bit one, with its 2 GB of address space, runs out on the way, and the page
  # that cannot be held must end the job with its message and TWCC_LOWMEMORY, the host surviving.
  if(TALVO_WIN_ARCH STREQUAL "win32")
    set(large_pages_args --pages 12 --keep-pages --expect low-memory)
  else()
    set(large_pages_args --pages 4 --keep-pages --expect all)
  endif()
  add_test(NAME e2e_large_pages
           COMMAND xvfb-run -a /usr/bin/python3 ${CMAKE_SOURCE_DIR}/bench/large_pages.py
                   --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR} ${large_pages_args})
  set_tests_properties(e2e_large_pages PROPERTIES TIMEOUT 600)

  # A4 300 dpi colour JPEG pages for the benchmark.
  set(bench_pages ${CMAKE_BINARY_DIR}/fixtures/bench-scan-pages)
  add_custom_command(
    OUTPUT ${bench_pages}/pages.json
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/fixtures/make_pages.py --out ${bench_pages}
            --kinds color --dpi 300 --formats jpg --variants 2
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/fixtures/make_pages.py
    COMMENT "Generating the A4 colour pages of the scan latency benchmark"
    VERBATIM)
  add_custom_target(bench_scan
    COMMAND xvfb-run -a /usr/bin/python3 ${CMAKE_SOURCE_DIR}/bench/scan_latency.py
            --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR} --pages ${bench_pages}
    DEPENDS ${bench_pages}/pages.json pelvor test_dsm acquire language_libraries decode_bench reference_decode
    USES_TERMINAL)
endif()
