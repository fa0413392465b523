# Device web-service client: socket, HTTP transport, SOAP layer, XML parser, base64, ping and
# local address; the scanner-call diagnostic tool; their tests, fuzz targets and benchmark.
set(TALVO_NET ${TALVO_SOURCE}/net)
talvo_portable_library(talvo_xml SOURCES
  ${TALVO_NET}/xml_element.cpp ${TALVO_NET}/xml_parser.cpp ${TALVO_NET}/xml_text.cpp ${TALVO_NET}/xml_writer.cpp)
talvo_portable_library(talvo_webservice SOURCES
  ${TALVO_NET}/base64.cpp ${TALVO_NET}/simple_socket.cpp ${TALVO_NET}/http_request.cpp
  ${TALVO_NET}/http_answer.cpp ${TALVO_NET}/http_chunked.cpp ${TALVO_NET}/http_framing.cpp
  ${TALVO_NET}/http_exchange.cpp ${TALVO_NET}/http_log.cpp
  ${TALVO_NET}/soap_layer.cpp
  LIBS talvo_xml talvo_support talvo_platform)
talvo_portable_library(talvo_reachability SOURCES
  ${TALVO_NET}/icmp_echo.cpp ${TALVO_NET}/ping.cpp ${TALVO_NET}/ping_messages.cpp ${TALVO_NET}/local_address.cpp
  LIBS talvo_support talvo_platform)

set(TALVO_NET_TESTS ${CMAKE_SOURCE_DIR}/tests/unit/net)
talvo_test(test_xml_parser SOURCES ${TALVO_NET_TESTS}/xml_parser_test.cpp LIBS talvo_xml)
talvo_test(test_http_transport SOURCES
  ${TALVO_NET_TESTS}/base64_test.cpp ${TALVO_NET_TESTS}/http_request_test.cpp ${TALVO_NET_TESTS}/http_answer_test.cpp
  ${TALVO_NET_TESTS}/http_exchange_test.cpp ${TALVO_NET_TESTS}/soap_layer_test.cpp ${TALVO_NET_TESTS}/scripted_server.cpp
  LIBS talvo_webservice)
talvo_test(test_reachability SOURCES ${TALVO_NET_TESTS}/icmp_echo_test.cpp ${TALVO_NET_TESTS}/ping_test.cpp
  LIBS talvo_reachability)

# Diagnostic command-line program for support staff and tests.
if(NOT TALVO_FUZZ)
  add_executable(scanner-call ${CMAKE_SOURCE_DIR}/tools/scanner-call/scanner_call.cpp)
  target_link_libraries(scanner-call PRIVATE talvo_webservice talvo_reachability)
endif()

# Fuzz targets for everything read from the network.
talvo_fuzz(fuzz_xml_parser SOURCES ${CMAKE_SOURCE_DIR}/fuzz/xml_parser_fuzz.cpp LIBS talvo_xml)
talvo_fuzz(fuzz_http_exchange SOURCES ${CMAKE_SOURCE_DIR}/fuzz/http_exchange_fuzz.cpp LIBS talvo_webservice)
if(TALVO_FUZZ)
  foreach(target xml_parser http_exchange)
    string(REGEX REPLACE "_.*" "" family ${target})
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${target})
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME fuzz_${target}
             COMMAND fuzz_${target} -max_total_time=30 -timeout=10 -rss_limit_mb=2048
                     -dict=${CMAKE_SOURCE_DIR}/fuzz/${family}.dict ${corpus} ${CMAKE_SOURCE_DIR}/fuzz/${family}_seeds)
    set_tests_properties(fuzz_${target} PROPERTIES TIMEOUT 120)
  endforeach()
endif()

# Benchmark of one SOAP exchange with the simulator beside curl (bench/soap_vs_curl.py).
if(NOT TALVO_WINDOWS AND NOT TALVO_FUZZ)
  add_executable(soap_call_bench ${CMAKE_SOURCE_DIR}/bench/soap_call_bench.cpp)
  target_link_libraries(soap_call_bench PRIVATE talvo_webservice)
endif()

# Memory of parsing hostile and legitimate answers of the largest answer size (bench_xml_memory).
if(NOT TALVO_WINDOWS AND NOT TALVO_FUZZ)
  add_executable(xml_parse_memory ${CMAKE_SOURCE_DIR}/bench/xml_parse_memory.cpp)
  target_link_libraries(xml_parse_memory PRIVATE talvo_xml)
  add_custom_target(bench_xml_memory COMMAND xml_parse_memory DEPENDS xml_parse_memory)
endif()

# SOAP calls against the scanner simulator (native, and under wine64 in the win64 build).
if(TALVO_RUN_TESTS AND NOT TALVO_FUZZ)
  add_executable(test_soap_simulator ${CMAKE_SOURCE_DIR}/tests/win/net/soap_simulator_test.cpp)
  target_link_libraries(test_soap_simulator PRIVATE talvo_webservice GTest::gtest_main GTest::gtest)
  target_include_directories(test_soap_simulator PRIVATE ${TALVO_SOURCE} ${CMAKE_SOURCE_DIR}/tests)
  if(NOT TALVO_WINDOWS)
    target_link_libraries(test_soap_simulator PRIVATE Threads::Threads)
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/tools/scanner-sim/scanner_sim.py)
    set(with_sims /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/net/with_simulators.py --source ${CMAKE_SOURCE_DIR})
    if(TALVO_WINDOWS)
      add_test(NAME test_soap_simulator COMMAND ${with_sims} --wine --
               ${CMAKE_SOURCE_DIR}/tools/wine/winerun.sh $<TARGET_FILE:test_soap_simulator>)
      set_tests_properties(test_soap_simulator PROPERTIES ENVIRONMENT "TALVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
    else()
      add_test(NAME test_soap_simulator COMMAND ${with_sims} -- $<TARGET_FILE:test_soap_simulator>)
    endif()
    set_tests_properties(test_soap_simulator PROPERTIES TIMEOUT 180)
  endif()
endif()

# scanner-call against the simulator.
if(TALVO_RUN_TESTS AND NOT TALVO_WINDOWS AND NOT TALVO_FUZZ AND EXISTS ${CMAKE_SOURCE_DIR}/tools/scanner-sim/scanner_sim.py)
  add_test(NAME test_scanner_call
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/unit/net/scanner_call_test.py
                   $<TARGET_FILE:scanner-call> ${CMAKE_SOURCE_DIR})
  set_tests_properties(test_scanner_call PROPERTIES TIMEOUT 120)
endif()
