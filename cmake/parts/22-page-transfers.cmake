# Image transfers end to end under Wine: a test build of the source whose device serves page
# files as received pages, driven by acquire.exe through the test source manager.
if(TALVO_WINDOWS AND NOT TALVO_FUZZ)
  talvo_data_source(talvo_fixture_source talvo-fixture ${CMAKE_SOURCE_DIR}/tests/win/pages/fixture_source.cpp)
  target_include_directories(talvo_fixture_source PRIVATE ${CMAKE_SOURCE_DIR}/tests)

  if(TALVO_RUN_TESTS)
    set(xfer_pages ${CMAKE_BINARY_DIR}/fixtures/xfer-pages)
    add_custom_command(
      OUTPUT ${xfer_pages}/pages.json
      COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/fixtures/make_pages.py --out ${xfer_pages}
              --dpi 100 --variants 2
      DEPENDS ${CMAKE_SOURCE_DIR}/tools/fixtures/make_pages.py
      COMMENT "Generating the page fixtures of the transfer tests"
      VERBATIM)
    add_custom_target(xfer_pages ALL DEPENDS ${xfer_pages}/pages.json)
    add_dependencies(talvo_fixture_source xfer_pages)

    add_test(NAME e2e_transfers
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/pages/transfers_e2e.py
                     --build ${CMAKE_BINARY_DIR} --pages ${xfer_pages})
    set_tests_properties(e2e_transfers PROPERTIES TIMEOUT 900 RESOURCE_LOCK wine_desktop_log)

    # The settings block saved in one process and restored in another; the triplet trace.
    add_test(NAME e2e_custom_data
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/pages/custom_data_e2e.py
                     --build ${CMAKE_BINARY_DIR} --pages ${xfer_pages})
    set_tests_properties(e2e_custom_data PROPERTIES TIMEOUT 600 RESOURCE_LOCK wine_desktop_log)

    # Capability conformance, repeated sessions in one process and across processes.
    add_test(NAME e2e_conformance
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/pages/conformance_e2e.py
                     --build ${CMAKE_BINARY_DIR} --pages ${xfer_pages})
    set_tests_properties(e2e_conformance PROPERTIES TIMEOUT 600 RESOURCE_LOCK wine_desktop_log)
  endif()
endif()

# Benchmark: memory transfers through the entry point against memcpy, and the peak memory of a
# page loaded, turned and transferred (native).
if(NOT TALVO_WINDOWS AND NOT TALVO_FUZZ AND benchmark_FOUND)
  add_executable(transfer_bench ${CMAKE_SOURCE_DIR}/bench/transfer_bench.cpp)
  target_include_directories(transfer_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(transfer_bench PRIVATE talvo_core benchmark::benchmark)
  add_dependencies(transfer_bench image_fixtures)
  add_custom_target(bench_transfer
    COMMAND transfer_bench --peak ${TALVO_IMAGE_FIXTURES}/a4/color-300-p1.jpg
    COMMAND transfer_bench
    DEPENDS transfer_bench
    USES_TERMINAL)
endif()
