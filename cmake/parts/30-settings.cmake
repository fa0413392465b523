# Capability containers, the settings model and negotiation: native unit tests, the container fuzz
# target, and a Wine test that negotiates through the test source manager.
set(TALVO_SETTINGS_TESTS ${CMAKE_SOURCE_DIR}/tests/unit/settings)

# Containers over real global memory: natively and under Wine.
talvo_test(test_containers
  SOURCES ${TALVO_SETTINGS_TESTS}/cap_container_test.cpp
          ${TALVO_SETTINGS_TESTS}/container_items_test.cpp
  LIBS talvo_core)

talvo_test(test_settings NATIVE_ONLY
  SOURCES ${TALVO_SETTINGS_TESTS}/settings_test.cpp
          ${TALVO_SETTINGS_TESTS}/settings_frames_test.cpp
          ${TALVO_SETTINGS_TESTS}/negotiation_test.cpp
          ${TALVO_SETTINGS_TESTS}/container_text_test.cpp
          ${TALVO_SETTINGS_TESTS}/my_settings_test.cpp
          ${TALVO_SETTINGS_TESTS}/custom_data_test.cpp
          ${TALVO_SETTINGS_TESTS}/conformance_test.cpp
  LIBS talvo_core)

talvo_fuzz(fuzz_container SOURCES ${CMAKE_SOURCE_DIR}/fuzz/container_fuzz.cpp LIBS talvo_core)
if(TALVO_FUZZ)
  target_include_directories(fuzz_container PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # New inputs go to the build's corpus; the seeds in the source tree are only read.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz_container_corpus)
  add_test(NAME fuzz_container
    COMMAND fuzz_container -max_total_time=30 -rss_limit_mb=1024 -max_len=2048
            ${CMAKE_BINARY_DIR}/fuzz_container_corpus ${CMAKE_SOURCE_DIR}/fuzz/container_seeds)
  set_tests_properties(fuzz_container PROPERTIES TIMEOUT 120)
endif()

# Settings text blocks given back by an application.
talvo_fuzz(fuzz_custom_data SOURCES ${CMAKE_SOURCE_DIR}/fuzz/custom_data_fuzz.cpp LIBS talvo_core)
if(TALVO_FUZZ)
  target_include_directories(fuzz_custom_data PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/custom_data)
  add_test(NAME fuzz_custom_data
    COMMAND fuzz_custom_data -max_total_time=30 -rss_limit_mb=1024 -max_len=8192
            -dict=${CMAKE_SOURCE_DIR}/fuzz/custom_data.dict
            ${CMAKE_BINARY_DIR}/fuzz-corpus/custom_data ${CMAKE_SOURCE_DIR}/fuzz/custom_data_seeds)
  set_tests_properties(fuzz_custom_data PROPERTIES TIMEOUT 120)
endif()

if(TALVO_WINDOWS AND NOT TALVO_FUZZ)
  # A test build of the source whose settings offer brightness, frames and resolution lists.
  talvo_data_source(talvo_settings_source talvo-settings ${CMAKE_SOURCE_DIR}/tests/win/settings/settings_source.cpp)
  target_include_directories(talvo_settings_source PRIVATE ${CMAKE_SOURCE_DIR}/tests)

  talvo_test(test_settings_wine WINDOWS_ONLY FRESH_PREFIX
    SOURCES ${CMAKE_SOURCE_DIR}/tests/win/settings/negotiation_wine_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/win/settings/locale_paper_wine_test.cpp
    LIBS talvo_platform shell32 user32
    ENV TALVO_WINE_LOCALE=en_US.UTF-8)
  add_dependencies(test_settings_wine test_dsm talvo_spine_source talvo_settings_source)
  if(TALVO_RUN_TESTS)
    # The same program in a German session (A4 paper, metric), in the same prefix after the first run.
    add_test(NAME test_settings_wine_german COMMAND test_settings_wine
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(test_settings_wine_german PROPERTIES
      ENVIRONMENT "TALVO_WINE_LOCALE=de_DE.UTF-8;TALVO_WINEPREFIX=${CMAKE_BINARY_DIR}/prefix-test_settings_wine"
      FIXTURES_REQUIRED test_settings_wine_prefix DEPENDS test_settings_wine
      RESOURCE_LOCK talvo_settings_prefix TIMEOUT 300)
    set_tests_properties(test_settings_wine PROPERTIES RESOURCE_LOCK talvo_settings_prefix)
  endif()
endif()
