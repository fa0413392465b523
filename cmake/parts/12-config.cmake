# Tests of the unit store (its sources are part of talvo_core).

talvo_test(test_unit_store NATIVE_ONLY SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/config/unit_store_test.cpp
  LIBS talvo_core)
talvo_test(test_unit_store_wine WINDOWS_ONLY FRESH_PREFIX
  SOURCES ${CMAKE_SOURCE_DIR}/tests/win/config/unit_store_wine_test.cpp
  LIBS talvo_core)
if(TALVO_WINDOWS AND NOT TALVO_FUZZ)
  add_dependencies(test_unit_store_wine talvo_spine_lang_ENU)
endif()
