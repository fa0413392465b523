# Unit store: profile functions over the registry, unit and delivery records, stored credentials.
file(GLOB TALVO_CONFIG_SOURCES CONFIGURE_DEPENDS ${TALVO_SOURCE}/config/*.cpp)
talvo_portable_library(talvo_config SOURCES ${TALVO_CONFIG_SOURCES}
  LIBS talvo_webservice talvo_core talvo_support talvo_platform)

talvo_test(test_unit_store NATIVE_ONLY SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/config/unit_store_test.cpp
  LIBS talvo_config)
talvo_test(test_unit_store_wine WINDOWS_ONLY FRESH_PREFIX
  SOURCES ${CMAKE_SOURCE_DIR}/tests/win/config/unit_store_wine_test.cpp
  LIBS talvo_config)
if(TALVO_WINDOWS AND NOT TALVO_FUZZ)
  add_dependencies(test_unit_store_wine talvo_spine_lang_ENU)
endif()
